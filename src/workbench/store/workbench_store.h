#pragma once
// Store operations on workbenches and their chats. A chat belongs to a folder: it carries the workspace
// key of the folder that its workbench linked, and every listing selects by the key of the workbench's
// folder now, so all workbenches of one folder share its chats.
//
// Functions taking `Guarded<Database>&` lock it themselves and hold it until they return; never call
// them while holding it. Functions taking `Database&` run on a connection the caller already holds.
// Every statement runs by itself: when a later step fails, what earlier steps wrote stays.
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "core/result.h"
#include "storage/sqlite.h"
#include "workbench/store/workbench_record.h"

[[nodiscard]] Result<Workbench> create_workbench_record(Guarded<Database>& db, std::string_view idea_id,
                                                        std::string_view title, const WorkbenchWorkspaceRef& workspace,
                                                        const WorkbenchUiState& ui_state);
// Sets the title, the workspace and updated_at; the row is read back ("Query returned no rows" when none).
[[nodiscard]] Result<Workbench> update_workbench_workspace(Guarded<Database>& db, std::string_view id,
                                                           std::string_view title, const WorkbenchWorkspaceRef& workspace);
// A copy under a new id, with the source's decoded workspace and state, selected run and chat cleared.
[[nodiscard]] Result<Workbench> duplicate_workbench_record(Guarded<Database>& db, std::string_view id);
[[nodiscard]] Result<Workbench> load_workbench(Guarded<Database>& db, std::string_view id);

// The chats of the workbench's folder with that archived flag, most recently updated first.
[[nodiscard]] Result<std::vector<WorkbenchChat>> list_workbench_chats(Guarded<Database>& db,
                                                                      std::string_view workbench_id, bool archived);
[[nodiscard]] Result<WorkbenchChat> insert_workbench_chat(Guarded<Database>& db, std::string_view workbench_id,
                                                          std::string_view title);
[[nodiscard]] Result<WorkbenchChat> load_workbench_chat(Guarded<Database>& db, std::string_view chat_id);
// The newest unarchived chat of the folder, or a new "New Chat" (two separate holds of the lock).
[[nodiscard]] Result<WorkbenchChat> first_or_new_chat(Guarded<Database>& db, std::string_view workbench_id);
// Every workbench whose stored folder gives `key`, in row order.
[[nodiscard]] Result<std::vector<std::string>> workbench_ids_for_workspace_key(Guarded<Database>& db,
                                                                              std::string_view key);

[[nodiscard]] Result<Workbench> select_workbench(Database& db, std::string_view id);
// An idea's workbenches, oldest first.
[[nodiscard]] Result<std::vector<Workbench>> select_workbenches_of_idea(Database& db, std::string_view idea_id);
[[nodiscard]] Result<std::string> workspace_key_of_workbench(Database& db, std::string_view id);
// A chat id without a row is no error.
[[nodiscard]] Status touch_workbench_chat(Database& db, std::string_view chat_id, std::string_view time);

