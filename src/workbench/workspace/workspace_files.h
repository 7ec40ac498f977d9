#pragma once
// The editor's view of the linked folder: its tree, one file's text, and saving a file.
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
