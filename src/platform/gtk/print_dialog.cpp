// GtkPrintUnixDialog for a PDF file: never modal, transient for its app window; "Print" sends the file
// itself as a GtkPrintJob, so the printer gets the very PDF that the preview shows.
#include "platform/gtk/print_dialog.h"

#include <fmt/format.h>
#include <gtk/gtkunixprint.h>

#include <cstdio>

#include "core/task_pool.h"
#include "platform/gtk/gobject_ptr.h"

using gtk_host::PrintDialog;
using gtk_host::PrintDialogs;

namespace {

// The printers are looked up before the dialog counts as ready: with no default printer GTK selects
// none and its Print stays disabled, so GTK's own file printer stands in.
struct ReadyCall {
  PrintDialogs* dialogs;
  std::string label;
  uint64_t serial;
  bool default_found = false;
};

gboolean note_printer(GtkPrinter* printer, gpointer data) {
  auto* call = static_cast<ReadyCall*>(data);
  call->default_found = call->default_found || gtk_printer_is_default(printer);
  return FALSE;  // go on through every printer
}

// The file printer writes into the documents folder (else the home folder), named for the job.
void set_file_output(GtkPrintSettings* settings, const std::string& job_title) {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const char* folder = documents && g_file_test(documents, G_FILE_TEST_IS_DIR) ? documents : g_get_home_dir();
  std::string name;
  for (char c : job_title) name += (c == '/' || static_cast<unsigned char>(c) < 32) ? '_' : c;
  gtk_host::GCharPtr path(g_build_filename(folder, ((name.empty() ? "output" : name) + ".pdf").c_str(), nullptr));
  if (gtk_host::GCharPtr uri{g_filename_to_uri(path.get(), nullptr, nullptr)})
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
}

void announce_ready(gpointer data) {
  std::unique_ptr<ReadyCall> call(static_cast<ReadyCall*>(data));
  PrintDialog* dialog = call->dialogs->find(call->label);
  if (!dialog || dialog->serial != call->serial) return;
  gtk_host::GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
  set_file_output(settings.get(), dialog->job_title);
  if (!call->default_found) gtk_print_settings_set_printer(settings.get(), gtk_host::file_printer);
  gtk_print_unix_dialog_set_settings(GTK_PRINT_UNIX_DIALOG(dialog->dialog), settings.get());
  if (!dialog->on_ready) return;
  try {
    auto on_ready = dialog->on_ready;  // the handler may destroy the dialog
    on_ready();
  } catch (...) {
    report_uncaught("print dialog", std::current_exception());
  }
}

void on_job_sent(GtkPrintJob* job, gpointer, const GError* error) {
  if (error) fmt::print(stderr, "[print-host] Printing failed: {}\n", error->message);
  g_object_unref(job);
}

void send_job(const PrintDialog& owner, GtkPrintUnixDialog* dialog) {
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
  if (!printer) return;
  gtk_host::GObjectPtr<GtkPrintSettings> settings(gtk_print_unix_dialog_get_settings(dialog));
  GtkPrintJob* job = gtk_print_job_new(owner.job_title.c_str(), printer, settings.get(),
                                       gtk_print_unix_dialog_get_page_setup(dialog));
  GError* error = nullptr;
  if (!gtk_print_job_set_source_file(job, owner.file.c_str(), &error)) {
    fmt::print(stderr, "[print-host] Printing failed: {}\n", gtk_host::take_error_message(error));
    g_object_unref(job);
    return;
  }
  gtk_print_job_send(job, on_job_sent, nullptr, nullptr);
}

void on_response(GtkDialog* widget, gint response, gpointer data) {
  auto* owner = static_cast<PrintDialog*>(data);
  if (response == GTK_RESPONSE_OK) send_job(*owner, GTK_PRINT_UNIX_DIALOG(widget));
  gtk_widget_destroy(GTK_WIDGET(widget));  // any answer ends the dialog
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* dialog = static_cast<PrintDialog*>(data);
  dialog->owner.forget(*dialog);
}

}  // namespace

PrintDialogs::~PrintDialogs() {
  for (auto& [label, dialog] : dialogs_) {
    g_signal_handlers_disconnect_by_data(dialog->dialog, dialog.get());
    gtk_widget_destroy(dialog->dialog);
  }
}

PrintDialog* PrintDialogs::find(std::string_view label) {
  auto it = dialogs_.find(label);
  return it == dialogs_.end() ? nullptr : it->second.get();
}

void PrintDialogs::forget(PrintDialog& dialog) {
  auto it = dialogs_.find(dialog.label);
  if (it == dialogs_.end() || it->second.get() != &dialog) return;
  std::shared_ptr<PrintDialog> owned(std::move(it->second));
  dialogs_.erase(it);
  g_signal_handlers_disconnect_by_data(owned->dialog, owned.get());
  owned->on_ready = nullptr;  // drops what the handler holds, now
  queue_.post([owned] {});    // the memory goes once GTK is done destroying
}

Status PrintDialogs::open(const host::PrintDialogSpec& spec, uint64_t serial, GtkWindow* parent) {
  GError* error = nullptr;
  gtk_host::GCharPtr file(g_filename_from_uri(spec.document_uri.c_str(), nullptr, &error));
  if (!file) return fail(gtk_host::take_error_message(error));

  GtkWidget* widget = gtk_print_unix_dialog_new("Print", parent);
  auto* dialog = GTK_PRINT_UNIX_DIALOG(widget);
  // The job carries a finished PDF: offer what a PDF source can honour, and PDF as the file format.
  gtk_print_unix_dialog_set_manual_capabilities(dialog, GTK_PRINT_CAPABILITY_GENERATE_PDF);
  gtk_window_set_modal(GTK_WINDOW(widget), FALSE);

  auto owned = std::make_unique<PrintDialog>(
      PrintDialog{*this, spec.label, serial, file.get(), spec.job_title, spec.on_ready, widget});
  g_signal_connect(widget, "response", G_CALLBACK(on_response), owned.get());
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), owned.get());
  dialogs_.emplace(spec.label, std::move(owned));
  gtk_enumerate_printers(note_printer, new ReadyCall{this, spec.label, serial}, announce_ready, FALSE);
  return {};
}

bool PrintDialogs::show(std::string_view label) {
  PrintDialog* dialog = find(label);
  if (!dialog) return false;
  gtk_widget_show(dialog->dialog);
  gtk_window_present(GTK_WINDOW(dialog->dialog));
  return true;
}

bool PrintDialogs::destroy(std::string_view label) {
  PrintDialog* dialog = find(label);
  if (!dialog) return false;
  gtk_widget_destroy(dialog->dialog);
  return true;
}
