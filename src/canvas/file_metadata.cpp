/*
 * Describes a managed file by name, size and media type, or asks the host to open it. Both first
 * resolve the path through the access policy and go on with the canonical result. The media type
 * comes from the name alone; the content is not read.
 */
#include "canvas/file_metadata.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "canvas/access_policy.h"
#include "core/text.h"
#include "core/utf8.h"
#include "storage/file_io.h"

namespace {

struct MediaType {
  std::string_view extension;
  std::string_view type;
};

// Extensions are compared exactly after table_lower, so entries must be lower-case and have no
// dot.
constexpr MediaType media_types[] = {
    {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},      {"png", "image/png"},
    {"gif", "image/gif"},       {"webp", "image/webp"},      {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},       {"mov", "video/quicktime"},  {"webm", "video/webm"},
    {"avi", "video/avi"},       {"mpg", "video/mpg"},        {"mpeg", "video/mpeg"},
    {"flv", "video/x-flv"},     {"wmv", "video/wmv"},        {"3gp", "video/3gpp"},
    {"3gpp", "video/3gpp"},     {"mkv", "video/x-matroska"}, {"pdf", "application/pdf"},
};

// Lower-cases as Unicode does for the letters the table can hold: ASCII, and the Kelvin sign, which
// lower-cases to "k".
std::string table_lower(std::string_view extension) {
  std::string out;
  for (size_t i = 0; i < extension.size(); ++i) {
    // The Kelvin sign takes three bytes: two are skipped here and the third by the loop. With it
    // in the middle, "M?V" still becomes "mkv".
    if (extension.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else {
      out += extension[i];
    }
  }
  return ascii_lower(out);
}

}  // namespace

Json to_json(const FileMetadata& metadata) {
  return Json{{"name", metadata.name}, {"size", metadata.size}, {"mediaType", metadata.media_type}};
}

std::string detail::media_type_for_name(std::string_view name) {
  size_t dot = name.rfind('.');
  // The last dot counts, so "a.b.PDF" is a PDF. ".pdf" has only a leading dot and "a." an empty
  // extension; both get the fallback type.
  if (dot != std::string_view::npos && dot != 0) {
    std::string extension = table_lower(name.substr(dot + 1));
    for (const MediaType& entry : media_types)
      if (entry.extension == extension) return std::string(entry.type);
  }
  return "application/octet-stream";
}

Result<FileMetadata> get_file_metadata(std::string_view path) {
  std::filesystem::path resolved = TRY(resolve_app_data_path(path, "inspect"));
  struct stat info;
  if (::stat(resolved.c_str(), &info) != 0) return fail("Failed to read metadata: " + errno_text(errno));
  // This is the name of the resolved file, so for a link the target's name is reported. Bytes that
  // are not UTF-8 are replaced, as the name goes into JSON.
  std::string name = decode_utf8_replacing(resolved.filename().native());
  return FileMetadata{name, static_cast<uint64_t>(info.st_size), detail::media_type_for_name(name)};
}

Status open_file(Host& host, std::string_view path) {
  std::filesystem::path resolved = TRY(resolve_app_data_path(path, "open"));
  return host.open_path(resolved);
}
