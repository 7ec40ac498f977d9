/*
 * Carries file content to and from the front end as base64 or text. Reads go through the managed
 * folders, while a write goes to an export destination that is checked by extension and parent
 * folder.
 */
#include "canvas/file_content.h"

#include "canvas/access_policy.h"
#include "core/base64.h"
#include "core/text_decoding.h"
#include "storage/file_io.h"

Result<std::string> read_file_as_base64(std::string_view path) {
  std::filesystem::path resolved = TRY(resolve_app_data_path(path, "read"));
  auto bytes = read_file_up_to(resolved);
  if (!bytes) return fail("Failed to read file: " + bytes.error());
  return base64_encode(*bytes);
}

Result<std::string> read_text_file(std::string_view path) {
  std::filesystem::path resolved = TRY(resolve_app_data_path(path, "read"));
  std::string bytes = TRY(read_workspace_bytes(resolved));
  return decode_text_bytes(bytes);
}

Status save_base64_to_path(std::string_view data, std::string_view path) {
  TRY(check_export_destination(path));
  // "data:image/png;base64,AAAA" becomes "AAAA". A comma is no base64 character, so data without a
  // header passes unchanged.
  if (size_t comma = data.find(','); comma != std::string_view::npos) data.remove_prefix(comma + 1);
  // Decoding finishes before the destination is touched, so invalid data changes nothing on disk.
  auto bytes = base64_decode(data);
  if (!bytes) return fail("Invalid base64 data: " + bytes.error());
  if (auto written = replace_file_atomically(std::filesystem::path(path), *bytes); !written)
    return fail("Failed to write file: " + written.error());
  return {};
}
