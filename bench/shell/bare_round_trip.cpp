// The baseline of the bridge's round trip: a bare WebKit page posting to a script message handler that
// answers at once by evaluating a script in the page, with no parsing, dispatch or queue between.
// Prints the median and 99th percentile of the gaps between consecutive requests, which are round trips,
// and with --gaps every gap (µs) on a second line. With --warm-up=N, N round trips go first uncounted, as
// the program's page has run its code many times by the time it is measured.
//   bare_round_trip [calls] [--gaps] [--warm-up=N]   (under a display)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/bench_timing.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  WebKitWebView* view = nullptr;
  long calls = 0;
  std::vector<Clock::time_point> arrivals;
};

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  run->arrivals.push_back(Clock::now());
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  const std::string reply = std::string("window.__reply(") + text + ");";
  g_free(text);
  if (static_cast<long>(run->arrivals.size()) >= run->calls) {
    gtk_main_quit();
    return;
  }
  webkit_web_view_evaluate_javascript(run->view, reply.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Run run;
  long counted = argc > 1 ? std::max(2L, std::atol(argv[1])) : 10000;
  long warm_up = 0;
  bool print_gaps = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--gaps") print_gaps = true;
    if (arg.starts_with("--warm-up=")) warm_up = std::max(0L, std::atol(arg.c_str() + 10));
  }
  run.calls = warm_up + counted;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), &run);
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  run.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
  gtk_widget_show_all(window);
  webkit_web_view_load_html(run.view, R"(<script>
    let id = 0;
    window.__reply = (got) => { if (got === id) window.webkit.messageHandlers.bare.postMessage(JSON.stringify(++id)); };
    window.addEventListener('load', () => window.webkit.messageHandlers.bare.postMessage(JSON.stringify(id)));
  </script>)", "http://localhost/");
  gtk_main();

  std::vector<double> gaps;
  for (size_t i = static_cast<size_t>(warm_up) + 1; i < run.arrivals.size(); ++i)
    gaps.push_back(std::chrono::duration<double, std::micro>(run.arrivals[i] - run.arrivals[i - 1]).count());
  std::printf("%.1f %.1f\n", quantile(gaps, 0.5), quantile(gaps, 0.99));
  if (print_gaps) {
    for (double gap : gaps) std::printf("%.1f ", gap);
    std::printf("\n");
  }
  return 0;
}
