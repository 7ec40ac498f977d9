/*
 * Names the folder and files for printed PDFs and sweeps leftovers out of that folder, picking
 * them by extension alone, whatever their content.
 */
#include "printing/print_pdf_folder.h"

#include <fmt/format.h>

#include "core/paths.h"
#include "core/text.h"
#include "storage/file_io.h"

namespace fs = std::filesystem;

fs::path print_pdf_dir() { return paths::app_local_data_dir() / "webview-pdfs"; }

std::string print_pdf_file_name(std::string_view label, std::string_view uuid) {
  std::string safe;
  for (char c : label) {
    // Judged byte by byte: "main.1" gives "main_1", and a two-byte UTF-8 letter gives two
    // underscores.
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    safe += kept ? c : '_';
  }
  return fmt::format("{}-{}.pdf", safe, uuid);
}

Result<uint64_t> remove_stale_print_pdfs() {
  const fs::path dir = print_pdf_dir();
  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error == std::errc::no_such_file_or_directory) return uint64_t{0};
  uint64_t removed = 0;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // This code is separate from `error`, so a file that cannot be examined or removed is skipped
    // uncounted and the sweep goes on.
    std::error_code ec;
    if (!it->is_regular_file(ec) || !ascii_lower(it->path().filename().string()).ends_with(".pdf")) continue;
    if (fs::remove(it->path(), ec)) ++removed;
  }
  if (error) return fail(fmt::format("Failed to read {}: {}", dir.string(), system_error_text(error)));
  return removed;
}
