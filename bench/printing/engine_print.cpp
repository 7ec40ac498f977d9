// Loads an HTML file in a bare web view and prints it to a PDF with WebKit's print operation and GTK's
// file printer on Letter without margins; prints the milliseconds from the print call to its end.
// Usage: engine_print page.html out.pdf
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>

namespace {

// The signal handlers are connected with null user data, so what they share with main sits here.
std::chrono::steady_clock::time_point started;
const char* output = nullptr;
int exit_code = 1;

void on_finished(WebKitPrintOperation*, gpointer) {
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::printf("%.1f\n", ms);
  exit_code = 0;
  gtk_main_quit();
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer) { std::fprintf(stderr, "failed: %s\n", error->message); }

// WebKit emits this signal at several stages of a load. Printing waits for the last, when the
// page's content is there to lay out.
void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(view), TRUE);
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  GtkPrintSettings* settings = gtk_print_settings_new();
  // The printer is chosen by name, without a dialog. The format and URI set next are options for
  // GTK's file printer.
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gchar* uri = g_filename_to_uri(output, nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  GtkPageSetup* setup = gtk_page_setup_new();
  // The page setup keeps its own copy of the paper size, so this one can be freed straight after
  // it is set.
  GtkPaperSize* paper = gtk_paper_size_new_custom("bench", "bench", 8.5, 11, GTK_UNIT_INCH);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_paper_size_free(paper);
  // The four margin setters share one signature, so a loop over function pointers can zero them
  // all.
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                   gtk_page_setup_set_right_margin})
    set(setup, 0, GTK_UNIT_INCH);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  g_signal_connect(operation, "finished", G_CALLBACK(on_finished), nullptr);
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), nullptr);
  // The clock starts after the settings are built and the handlers connected, so only printing is
  // timed. The print call returns before the work is done, and the end is reported by signal.
  started = std::chrono::steady_clock::now();
  webkit_print_operation_print(operation);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: engine_print page.html out.pdf\n");
    return 2;
  }
  // Both arguments have to be absolute paths, as g_filename_to_uri accepts no others.
  output = argv[2];
  GtkWidget* window = gtk_offscreen_window_new();
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_widget_set_size_request(GTK_WIDGET(view), 1280, 900);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  // Connected before the load begins, so that no stage of it is missed.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  webkit_web_view_load_uri(view, uri);
  g_free(uri);
  gtk_main();
  return exit_code;
}
