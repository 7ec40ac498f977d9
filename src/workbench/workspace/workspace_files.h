#pragma once
// The editor's view of the linked folder: its tree, one file's text, and saving a file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "core/result.h"
#include "platform/host.h"
#include "storage/sqlite.h"
#include "workbench/workspace/file_tree.h"

[[nodiscard]] Result<std::vector<WorkspaceFileNode>> workbench_list_files_worker(Guarded<Database>& db,
                                                                                 std::string_view workbench_id);
// The whole file decoded; "Failed to read {}: {}" (also for a folder).
[[nodiscard]] Result<std::string> workbench_read_file_worker(Guarded<Database>& db, std::string_view workbench_id,
                                                             std::string_view relative_path);
// Writes the UTF-8 bytes of `contents` as they are (creating missing folders) and announces the save.
[[nodiscard]] Status workbench_write_file(Guarded<Database>& db, Host& host, std::string_view workbench_id,
                                          std::string_view relative_path, std::string_view contents);

// A file as the editor opens it: its decoded text, whether that text is all of the file (no NUL, nothing
// that decoding replaced or dropped), and the version of its bytes that a save is checked against.
struct EditorFile {
  std::string text;
  bool is_text = true;
  std::string version;
};
// Keys text, isText, version.
[[nodiscard]] Json to_json(const EditorFile& file);

[[nodiscard]] Result<EditorFile> workbench_open_file_worker(Guarded<Database>& db, std::string_view workbench_id,
                                                            std::string_view relative_path);

// A save's outcome: written, or refused because the file is no longer at the version it was read at;
// `version` is the file's version now (none when it is gone).
struct EditorSave {
  bool saved = false;
  std::optional<std::string> version;
};
// Keys saved, version.
[[nodiscard]] Json to_json(const EditorSave& save);

// Writes as workbench_write_file does, but only while the file on disk is at `expected_version`; with no
// expected version it replaces whatever is there.
[[nodiscard]] Result<EditorSave> workbench_save_file(Guarded<Database>& db, Host& host, std::string_view workbench_id,
                                                     std::string_view relative_path, std::string_view contents,
                                                     const std::optional<std::string>& expected_version);

// The version of a file's bytes: their BLAKE2b digest in hex.
[[nodiscard]] std::string file_version(std::string_view bytes);
