/*
 * Reads and replaces text files on behalf of Workmate. Both functions let resolve_app_data_path
 * decide on the path, then use only the resolved path for the file access and the error text.
 */
#include "workmate/workmate_files.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "canvas/access_policy.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "storage/file_io.h"

Result<std::string> workmate_read_file(std::string_view path) {
  std::filesystem::path resolved = TRY(resolve_app_data_path(path, "read"));
  auto bytes = read_file_up_to(resolved);
  if (!bytes) return fail(fmt::format("Failed to read {}: {}", path_text(resolved), bytes.error()));
  // Checked on the complete content, so a file with one malformed sequence is refused whole.
  if (!is_utf8(*bytes))
    return fail(fmt::format("Failed to read {}: stream did not contain valid UTF-8", path_text(resolved)));
  return std::move(*bytes);
}

Status workmate_write_file(std::string_view path, std::string_view contents) {
  // The error_code overload reports instead of throwing. A link whose target is gone counts as
  // missing, since status follows links.
  std::error_code error;
  auto found = std::filesystem::status(std::filesystem::path(path), error);
  if (error || !std::filesystem::exists(found)) return fail("Workmate text editor cannot create new arbitrary local files.");
  std::filesystem::path resolved = TRY(resolve_app_data_path(path, "write"));
  if (auto written = replace_file_atomically(resolved, contents); !written)
    return fail(fmt::format("Failed to write {}: {}", path_text(resolved), written.error()));
  return {};
}
