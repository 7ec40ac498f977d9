#pragma once
// Names inside canvas files and the rewriting of attachment paths in the canvas content.
#include <span>
#include <string>
#include <string_view>

// "attachments/" + id + "_" + the text after the last "\" or "/" of `file_path` ("attachment" when that
// is empty or not UTF-8).
[[nodiscard]] std::string attachment_entry_name(std::string_view attachment_id, std::string_view file_path);

// The reader's rule for a "zipPath": with "\" read as "/", it begins with "attachments/" and has no ".."
// component and no drive prefix. Empty and "." components are tolerated.
[[nodiscard]] bool is_safe_attachment_zip_path(std::string_view zip_path);

// The name an imported entry is stored under, before it is made safe: the last component of the zip
// path ("attachment" when there is none) without everything up to its first "_".
[[nodiscard]] std::string imported_file_name(std::string_view zip_path);

// True when the canvas text holds a browser tile.
[[nodiscard]] bool has_browser_tile_markers(std::string_view text);

struct PathReplacement {
  std::string from;
  std::string to;
};

// Replaces every occurrence of each `from` in one pass from left to right. Where several match at one
// place the longest wins, and replaced text is never searched again, so one path that begins with
// another, or a new path that contains an old one, stays intact. An earlier replacement of the same
// `from` wins over a later one; empty `from` texts are ignored.
[[nodiscard]] std::string replace_paths(std::string_view text, std::span<const PathReplacement> replacements);
