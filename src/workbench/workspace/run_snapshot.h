#pragma once
// The text files of a linked folder before a run, and their difference afterwards, stored as the run
// event "files.changed". Small text files only: the walk stops taking files after about 400 files or
// 5,000,000 bytes, and skips files over 512,000 bytes. Nothing here fails; what cannot be read is left out.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/json.h"
#include "core/text_decoding.h"

struct WorkspaceSnapshot {
  std::map<std::string, std::string> texts;  // relative path ("/" separators) -> decoded text
  // The files of `texts` whose bytes are not plain UTF-8 (a byte-order mark, UTF-16), by their encoding.
  std::map<std::string, TextEncoding> encodings;
  // The exact bytes of the files of `texts` that no encoding gives back (not valid UTF-8 or UTF-16): their
  // text is decoded with replacement characters for review, their bytes are what undo and redo write.
  std::map<std::string, std::string> raw;
  // The entries of `texts` that are symbolic links, their text where they point. Links are not followed.
  std::set<std::string> links;
  // Every file path met, taken or not. A file outside `texts` but in here existed, so a later
  // comparison never takes it for added or deleted.
  std::set<std::string> seen;
  bool complete = true;  // false when the walk met more names than it keeps
  size_t files_taken = 0;
  uint64_t bytes_taken = 0;
};

// Fills the snapshot from `folder` (the root on the first call). A file whose bytes come back exactly
// from its decoded text in its encoding is kept as that text; any other keeps its exact bytes as well.
void snapshot_folder_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                           WorkspaceSnapshot& snapshot);
[[nodiscard]] WorkspaceSnapshot take_workspace_snapshot(const std::filesystem::path& root);

// {"changes":[{"after","before","kind","path"}...],"type":"files.changed"} with members in key order,
// updates and deletions before additions; none when nothing changed or the root cannot be examined. A side
// whose file is not plain UTF-8 names its encoding in "afterEncoding" or "beforeEncoding"; one whose bytes
// are no text in any encoding carries them, base64, in "afterBytes" or "beforeBytes"; a link is marked
// with "afterLink" or "beforeLink" true. Paths are in the form of relative_path_text.
[[nodiscard]] std::optional<Json> diff_file_snapshots(const std::filesystem::path& root,
                                                      const WorkspaceSnapshot& before);
