#pragma once
// The Workbench's worktree preferences and account picture, kept in app_settings. Every function runs on
// a connection whose lock the caller holds for the command's whole work.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "storage/sqlite.h"

struct WorkbenchFolderPreferences {
  std::string worktree_open_behavior = "ask";           // "ask", "newWorkbench" or "replaceCurrent"
  std::string worktree_delete_branch_behavior = "ask";  // "ask", "keepBranch" or "deleteBranch"
};

struct WorkbenchAccountPreferences {
  std::optional<std::string> avatar_path;  // the stored copy of the picture
};

// The argument form: both members required as strings; other members ignored.
[[nodiscard]] Result<WorkbenchFolderPreferences> read_folder_preferences(const Json& value);
[[nodiscard]] Json to_json(const WorkbenchFolderPreferences& preferences);
[[nodiscard]] Json to_json(const WorkbenchAccountPreferences& preferences);

[[nodiscard]] Result<WorkbenchFolderPreferences> load_folder_preferences(Database& db);
// Normalises both values, stores each ("ask" by deleting its key) and reads them back.
[[nodiscard]] Result<WorkbenchFolderPreferences> store_folder_preferences(Database& db,
                                                                          const WorkbenchFolderPreferences& wanted);

[[nodiscard]] Result<std::optional<std::string>> load_avatar_path(Database& db);
// A blank or absent path clears the picture; otherwise the file is copied into "workbench-avatar" under
// a new name and the copy's path recorded. Earlier copies stay on disk.
[[nodiscard]] Result<WorkbenchAccountPreferences> store_account_picture(Database& db,
                                                                        const std::optional<std::string>& avatar_path);
