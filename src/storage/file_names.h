#pragma once
// Names of stored files and the attachments folder. These helpers only compute: they create, rename and
// delete nothing.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

inline namespace storage {

// `$LOCALDATA/elvora/attachments`, asked anew on every call; one flat folder for every idea.
[[nodiscard]] std::filesystem::path attachments_dir();

// A name split at its last dot; a dot that is the first character does not count (".env" has no
// extension), and "report." has the empty extension.
struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};
[[nodiscard]] NameParts split_file_name(std::string_view name);

// The stored form of a name from a user, a picker or an archive: its last component (read with both
// "\" and "/" as separators, drive and UNC prefixes dropped), each part cleaned, "file" for an empty stem
// and "bin" for an empty extension.
[[nodiscard]] std::string safe_file_name(std::string_view name);

// `wanted` when nothing is there (a dangling link counts as something), else the first free
// "stem (n).ext" in the same folder, n counting from 1. Reserves nothing.
[[nodiscard]] std::filesystem::path unique_file_path(const std::filesystem::path& wanted);

// unique_file_path for many files named at once: a path already handed out counts as taken, and each
// wanted name goes on counting where it stopped, so naming n files after one name looks at n paths,
// not n * n / 2.
class UniqueFilePaths {
 public:
  [[nodiscard]] std::filesystem::path choose(const std::filesystem::path& wanted);

 private:
  std::set<std::filesystem::path> chosen_;
  std::map<std::filesystem::path, uint64_t> next_number_;
};

}  // namespace storage

// For the tests of file_names.cpp only.
namespace detail {

// One name part with control characters and " * / : < > ? \ | turned into "_", white space and then
// dots and spaces trimmed, cut to 120 characters; `fallback` unchanged when nothing is left.
[[nodiscard]] std::string sanitize_file_name(std::string_view part, std::string_view fallback);

}  // namespace detail
