#pragma once
// Moving file content between the native side and the front end.
#include <string>
#include <string_view>

#include "core/result.h"

// The bytes of a managed file as padded standard base64.
[[nodiscard]] Result<std::string> read_file_as_base64(std::string_view path);

// The text of a managed file: UTF-8 or UTF-16 (by byte-order mark or zero-byte pattern); never fails to
// decode, invalid sequences become U+FFFD.
[[nodiscard]] Result<std::string> read_text_file(std::string_view path);

// Writes base64 data (a data-URL header dropped) to a user-chosen .png or .pdf destination. The bytes go
// to a temporary file that is renamed into place, so a failed write leaves the old file whole and a
// symbolic link at the destination is replaced, not written through.
[[nodiscard]] Status save_base64_to_path(std::string_view data, std::string_view path);
