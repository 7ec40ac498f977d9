/*
 * Prints one web view to a freshly named PDF: it confirms on the main thread that the web view
 * exists, prepares folder and name, then turns the way the host's print ended into a path or an
 * error.
 */
#include "printing/webview_pdf.h"

#include <fmt/format.h>

#include "core/uuid.h"
#include "platform/main_thread_call.h"
#include "printing/print_pdf_folder.h"
#include "storage/file_io.h"

namespace fs = std::filesystem;

Result<std::string> webview_print_to_pdf(Host& host, std::string_view label, const PrintTimings& timings) {
  // The label is copied into the call, which may still run after a time-out, when the caller's
  // text may be gone.
  auto exists = call_on_main(host, [&host, label = std::string(label)] { return host.webview_exists(label); },
                             timings.main_thread_limit);
  if (!exists) return fail(main_thread_unavailable_text);
  if (!*exists) return fail("Webview not found");

  const fs::path dir = print_pdf_dir();
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return fail(fmt::format("Failed to create PDF temp dir: {}", system_error_text(error)));
  const fs::path path = dir / print_pdf_file_name(label, new_uuid_v4());

  host::PdfPrintOutcome outcome = host.print_webview_to_pdf(label, host::document_page_setup, path, timings.pdf_limit);
  switch (outcome.end) {
    case host::PdfPrintEnd::printed:
      return path.string();
    // The web view can disappear between the check above and the print, hence the same answer
    // again.
    case host::PdfPrintEnd::webview_missing:
      return fail("Webview not found");
    case host::PdfPrintEnd::failed:
      return fail(outcome.error);
    case host::PdfPrintEnd::closed:
      return fail("CDP channel closed");
    case host::PdfPrintEnd::timed_out:
      break;
  }
  return fail("printToPDF timed out after 30s");
}
