#pragma once
// One entry of the linked folder at a path already checked: what it holds, and writing or removing it. A
// link at the last name is the link itself: read, replaced and removed, never followed.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

// What one path holds, without following a link there: nothing, a file's bytes, or a link's target.
struct EntryContent {
  enum class Kind { none, file, link } kind = Kind::none;
  std::string bytes;
};
// "Failed to read {}: {}" for an entry that cannot be read (a folder among them).
[[nodiscard]] Result<EntryContent> read_entry(const std::filesystem::path& path);

// Deletes for an absent text; else creates the parent folders and writes the text's bytes.
[[nodiscard]] Status write_or_delete_file(const std::filesystem::path& path, const std::optional<std::string>& text);

// One side at the path: nothing, a file of these bytes, or (with `link`) a link to this target.
[[nodiscard]] Status write_entry(const std::filesystem::path& path, const std::optional<std::string>& bytes, bool link);

// "Failed to remove {}: {}" for anything but a missing path; a folder is not removed.
[[nodiscard]] Status delete_file_if_exists(const std::filesystem::path& path);
