// Printing a web view to a PDF file: WebKit's own print operation, without a dialog, through GTK's file
// printer. The engine lays the page out on the paper it is given and ignores the document's "@page"
// size, so for a document-sized print the size is read from the page's style sheets first.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "core/oneshot.h"
#include "platform/gtk/css_page_size.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/main_queue.h"
#include "platform/gtk/print_dialog.h"

namespace gtk_host {
namespace {

using Sender = OneShot<host::PdfPrintOutcome>::Sender;

// Its own world, so a page's scripts cannot stand in for the style sheets it reads.
constexpr const char* print_world = "elvora-print";

// The `size` of the last plain "@page" rule that applies to print, or null.
constexpr const char* page_size_script = R"JS(
let size = null;
const visit = (rules) => {
  for (const rule of rules) {
    if (rule.type === CSSRule.PAGE_RULE) {
      const value = rule.selectorText ? '' : rule.style.getPropertyValue('size');
      if (value) size = value;
    } else if (rule.type === CSSRule.MEDIA_RULE && (rule.media.length === 0 || rule.media.mediaText.split(',')
               .some((m) => /^\s*(only\s+)?(print|all)\b/i.test(m)))) {
      visit(rule.cssRules);
    }
  }
};
for (const sheet of document.styleSheets) {
  try { if (!sheet.disabled) visit(sheet.cssRules); } catch (error) {}  // another origin's sheet
}
return size;
)JS";

struct PdfJob {
  Sender sender;
  std::filesystem::path destination;
  host::PdfPageSetup setup;
  GObjectPtr<WebKitWebView> view;
  GObjectPtr<WebKitPrintOperation> operation;
  std::string error;  // from "failed", which comes before "finished"
};

void remove_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

GObjectPtr<GtkPageSetup> page_setup(PaperInches paper, double margin) {
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  GtkPaperSize* size = gtk_paper_size_new_custom("elvora-print", "Elvora print", paper.width, paper.height, GTK_UNIT_INCH);
  gtk_page_setup_set_paper_size(setup.get(), size);
  gtk_paper_size_free(size);
  gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup.get(), margin, GTK_UNIT_INCH);
  gtk_page_setup_set_bottom_margin(setup.get(), margin, GTK_UNIT_INCH);
  gtk_page_setup_set_left_margin(setup.get(), margin, GTK_UNIT_INCH);
  gtk_page_setup_set_right_margin(setup.get(), margin, GTK_UNIT_INCH);
  return setup;
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* job = static_cast<PdfJob*>(data);
  job->error = error && error->message ? error->message : "Printing failed";
}

void on_finished(WebKitPrintOperation* operation, gpointer data) {
  std::unique_ptr<PdfJob> job(static_cast<PdfJob*>(data));
  g_signal_handlers_disconnect_by_data(operation, job.get());
  std::error_code ec;
  if (job->error.empty() && !std::filesystem::is_regular_file(job->destination, ec))
    job->error = "The print produced no PDF file";
  if (!job->error.empty()) {
    remove_file(job->destination);  // a partial file is no PDF
    job->sender.send({host::PdfPrintEnd::failed, job->error});
    return;
  }
  // A print that ends after the caller stopped waiting leaves nothing behind.
  if (!job->sender.send({host::PdfPrintEnd::printed, {}})) remove_file(job->destination);
}

void start_print(std::unique_ptr<PdfJob> job, PaperInches paper) {
  GError* error = nullptr;
  GCharPtr uri(g_filename_to_uri(job->destination.c_str(), nullptr, &error));
  if (!uri) {
    job->sender.send({host::PdfPrintEnd::failed, take_error_message(error)});
    return;
  }
  GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), file_printer);
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(job->view.get()), TRUE);

  job->operation.reset(webkit_print_operation_new(job->view.get()));
  WebKitPrintOperation* operation = job->operation.get();
  webkit_print_operation_set_print_settings(operation, settings.get());
  webkit_print_operation_set_page_setup(operation, page_setup(paper, job->setup.margin_in).get());
  PdfJob* owned = job.release();  // "finished" takes it back
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), owned);
  g_signal_connect(operation, "finished", G_CALLBACK(on_finished), owned);
  webkit_print_operation_print(operation);
}

void on_page_size(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PdfJob> job(static_cast<PdfJob*>(data));
  PaperInches paper{job->setup.width_in, job->setup.height_in};
  // A page that cannot be read prints on the fixed paper rather than not at all.
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
    if (jsc_value_is_string(value)) {
      GCharPtr text(jsc_value_to_string(value));
      if (auto named = css_page_size(text.get())) paper = *named;
    }
    g_object_unref(value);
  }
  start_print(std::move(job), paper);
}

void start_pdf_print(GtkHost& host, const std::string& label, const host::PdfPageSetup& setup,
                     const std::filesystem::path& destination, Sender sender) {
  WebKitWebView* view = host.webview(label);
  if (!view) {
    sender.send({host::PdfPrintEnd::webview_missing, {}});
    return;
  }
  auto job = std::make_unique<PdfJob>(PdfJob{std::move(sender), destination, setup, retain(view), nullptr, {}});
  if (!setup.document_size) {
    start_print(std::move(job), {setup.width_in, setup.height_in});
    return;
  }
  webkit_web_view_call_async_javascript_function(view, page_size_script, -1, nullptr, print_world, nullptr, nullptr,
                                                 on_page_size, job.release());
}

}  // namespace
}  // namespace gtk_host

host::PdfPrintOutcome GtkHost::print_webview_to_pdf(std::string_view label, const host::PdfPageSetup& setup,
                                                    const std::filesystem::path& destination,
                                                    std::chrono::milliseconds limit) {
  OneShot<host::PdfPrintOutcome> channel;
  queue_->post([this, label = std::string(label), setup, destination, sender = channel.sender()]() mutable {
    gtk_host::start_pdf_print(*this, label, setup, destination, std::move(sender));
  });
  auto received = channel.wait_for(limit);
  switch (received.outcome) {
    case OneShotOutcome::value:
      return std::move(*received.value);
    case OneShotOutcome::closed:
      return {host::PdfPrintEnd::closed, {}};
    case OneShotOutcome::timed_out:
      break;
  }
  return {host::PdfPrintEnd::timed_out, {}};
}
