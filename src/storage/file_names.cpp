/*
 * Turns outside names into names fit for storing and finds free paths for them. safe_file_name
 * takes the last component of a Windows-style path, splits it at its last dot and cleans both
 * parts separately. The path choosers then look on disk, without following links, and try numbered
 * names until one is free. UniqueFilePaths also remembers what it handed out, because those files
 * may not exist yet.
 */
#include "storage/file_names.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/utf8.h"
#include "storage/code_points.h"

inline namespace storage {

namespace {

constexpr size_t max_part_length = 120;

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

size_t component_end(std::string_view name, size_t from) {
  while (from < name.size() && !is_separator(name[from])) ++from;
  return from;
}

// Where the components of a Windows path start: after a drive ("C:"), a UNC prefix ("\\server\share"),
// or a device or verbatim prefix ("\\.\COM1", "\\?\C:", "\\?\UNC\server\share").
size_t prefix_length(std::string_view name) {
  if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
    if (name.size() >= 4 && (name[2] == '?' || name[2] == '.') && is_separator(name[3])) {
      size_t pos = 4;
      if (name[2] == '?') {
        // In "\\?\UNC\srv\share\a.txt" the server starts at index 8, which is pos + 4, and the
        // prefix ends after "share", leaving "\a.txt".
        if (name.substr(pos, 3) == "UNC" && pos + 3 < name.size() && is_separator(name[pos + 3])) {
          size_t server_end = component_end(name, pos + 4);
          return server_end < name.size() ? component_end(name, server_end + 1) : server_end;
        }
        if (pos + 1 < name.size() && is_ascii_letter(name[pos]) && name[pos + 1] == ':') return pos + 2;
      }
      return component_end(name, pos);
    }
    size_t server_end = component_end(name, 2);
    // Server and share must both be non-empty to count as a prefix. "\\server" alone gives 0 and
    // is read as ordinary components, so its last component is "server".
    if (server_end > 2 && server_end < name.size()) {
      size_t share_end = component_end(name, server_end + 1);
      if (share_end > server_end + 1) return share_end;
    }
    return 0;
  }
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return 2;
  return 0;
}

// The last component of a Windows path; none when there is none or it is "..".
std::optional<std::string_view> final_component(std::string_view name) {
  std::optional<std::string_view> last;
  for (size_t pos = prefix_length(name); pos < name.size();) {
    size_t end = component_end(name, pos);
    std::string_view part = name.substr(pos, end - pos);
    // Empty parts and "." do not replace the component found before: "a/b/." and "a/b//" both give
    // "b". A ".." does replace it, so "a/.." ends with none while "../x" gives "x".
    if (!part.empty() && part != ".") last = part;
    pos = end + 1;
  }
  if (last == "..") return std::nullopt;
  return last;
}

bool is_forbidden(char32_t c) {
  return is_control_char(c) || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' ||
         c == '\\' || c == '|';
}

// The White_Space property, less the control characters that are already underscores here.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

template <class Pred>
void trim(std::u32string& text, Pred pred) {
  size_t begin = 0;
  while (begin < text.size() && pred(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && pred(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
}

bool exists_without_following(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// "stem (n).ext" beside a wanted path.
class NumberedNames {
 public:
  explicit NumberedNames(const std::filesystem::path& wanted) : folder_(wanted.parent_path()) {
    std::string name = wanted.filename().string();
    // A wanted path without a usable last component would give numbered names with an empty or
    // dotted stem; "attachment" stands in for it.
    parts_ = name.empty() || name == "." || name == ".." ? NameParts{"attachment", std::nullopt} : split_file_name(name);
  }
  [[nodiscard]] std::filesystem::path at(uint64_t n) const {
    std::string candidate = fmt::format("{} ({})", parts_.stem, n);
    // An empty extension is dropped together with its dot: "report." is numbered as "report (1)".
    if (parts_.extension && !parts_.extension->empty()) candidate += "." + *parts_.extension;
    return folder_ / candidate;
  }

 private:
  std::filesystem::path folder_;
  NameParts parts_;
};

}  // namespace

std::filesystem::path attachments_dir() { return paths::elvora_data_dir() / "attachments"; }

NameParts split_file_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string safe_file_name(std::string_view name) {
  auto component = final_component(name);
  if (!component) return detail::sanitize_file_name("", "file");
  // Splitting comes before cleaning, so each part gets its own fallback: "report." becomes
  // "report.bin", and ".env", which has no extension, loses its leading dot and becomes "env".
  NameParts parts = split_file_name(*component);
  std::string stem = detail::sanitize_file_name(parts.stem, "file");
  if (!parts.extension) return stem;
  return stem + "." + detail::sanitize_file_name(*parts.extension, "bin");
}

std::filesystem::path unique_file_path(const std::filesystem::path& wanted) {
  if (!exists_without_following(wanted)) return wanted;
  NumberedNames names(wanted);
  for (uint64_t n = 1;; ++n) {
    std::filesystem::path path = names.at(n);
    if (!exists_without_following(path)) return path;
  }
}

std::filesystem::path UniqueFilePaths::choose(const std::filesystem::path& wanted) {
  if (!chosen_.contains(wanted) && !exists_without_following(wanted)) {
    chosen_.insert(wanted);
    return wanted;
  }
  NumberedNames names(wanted);
  // A reference into the map, so counting below is remembered for the next call with this wanted
  // path. A first entry starts at 1.
  uint64_t& next = next_number_.try_emplace(wanted, 1).first->second;
  for (;; ++next) {
    std::filesystem::path path = names.at(next);
    if (chosen_.contains(path) || exists_without_following(path)) continue;
    chosen_.insert(path);
    // Moves past the number just used. If "a.txt" is taken, the first call gives "a (1).txt" and
    // leaves 2, where the next call starts.
    ++next;
    return path;
  }
}

}  // namespace storage

std::string detail::sanitize_file_name(std::string_view part, std::string_view fallback) {
  // Replacing invalid bytes first gives to_code_points valid text, so bad input becomes
  // replacement characters instead of an empty name.
  std::u32string chars = to_code_points(decode_utf8_replacing(part)).value_or(U"");
  for (char32_t& c : chars)
    if (is_forbidden(c)) c = U'_';
  trim(chars, is_white_space);
  // Runs after the white space is gone, since that can uncover dots: " .a. " becomes ".a." and
  // then "a".
  trim(chars, [](char32_t c) { return c == U'.' || c == U' '; });
  if (chars.empty()) return std::string(fallback);
  // Counts code points, not bytes, so the cut cannot split a UTF-8 sequence.
  if (chars.size() > max_part_length) chars.resize(max_part_length);
  return from_code_points(chars);
}
