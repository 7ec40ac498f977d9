#pragma once
// Inspecting and opening a managed file for the front end.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "platform/host.h"

struct FileMetadata {
  std::string name;
  uint64_t size = 0;
  std::string media_type;
};
// Keys "name", "size", "mediaType".
[[nodiscard]] Json to_json(const FileMetadata& metadata);

[[nodiscard]] Result<FileMetadata> get_file_metadata(std::string_view path);

// Opens the resolved file with the desktop's default program through the host, never a shell.
[[nodiscard]] Status open_file(Host& host, std::string_view path);

// For the tests of file_metadata.cpp only.
namespace detail {

// The media type by the lower-cased last extension of a file name; "application/octet-stream" for any
// other extension or none. The table has no audio or text types.
[[nodiscard]] std::string media_type_for_name(std::string_view name);

}  // namespace detail
