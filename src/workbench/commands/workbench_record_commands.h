#pragma once
// The bodies of the Workbench commands that work on the store alone: workbenches, their chats, messages,
// runs and preferences. What touches a live Codex session comes in as a hook.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/host.h"
#include "storage/sqlite.h"
#include "workbench/store/workbench_record.h"

// Stops the Codex session of a workbench before its folder changes or it goes, ending its runs as
// interrupted with the reason.
using StopWorkbenchSession = std::function<Status(const std::string& workbench_id, std::string_view reason)>;
// Ends a run of the chat that is under way before the chat is deleted.
using EndChatRun = std::function<void(const WorkbenchChat& chat)>;

[[nodiscard]] Result<Workbench> create_workbench(Guarded<Database>& db, std::string_view idea_id);
[[nodiscard]] Result<Workbench> create_workbench_from_snapshot(Guarded<Database>& db, std::string_view idea_id,
                                                               std::string_view title,
                                                               const WorkbenchWorkspaceRef& workspace,
                                                               const WorkbenchUiState& ui_state);
// Oldest first.
[[nodiscard]] Result<std::vector<Workbench>> get_workbenches(Guarded<Database>& db, std::string_view idea_id);
// Stores the whole state, with selectedAgent "codex" and sidebarView "explorer" or else "chats".
[[nodiscard]] Result<Workbench> update_workbench_ui_state(Guarded<Database>& db, std::string_view id,
                                                          WorkbenchUiState ui_state);
// Links `folder_path` exactly as given, titled by its last component ("Folder does not exist: {}").
[[nodiscard]] Result<Workbench> relink_workbench(Guarded<Database>& db, const StopWorkbenchSession& stop_session,
                                                 std::string_view id, std::string_view folder_path);
[[nodiscard]] Status delete_workbench(Guarded<Database>& db, const StopWorkbenchSession& stop_session,
                                      std::string_view id);

// The folder's chats with that flag; listing the open ones first makes sure one exists.
[[nodiscard]] Result<std::vector<WorkbenchChat>> get_workbench_chats(Guarded<Database>& db,
                                                                     std::string_view workbench_id, bool archived);
[[nodiscard]] Result<WorkbenchChat> create_workbench_chat(Guarded<Database>& db, Host& host,
                                                          std::string_view workbench_id, std::string_view title);
[[nodiscard]] Status update_workbench_chat_title(Guarded<Database>& db, Host& host, std::string_view id,
                                                 std::string_view title);
[[nodiscard]] Status set_workbench_chat_archived(Guarded<Database>& db, Host& host, std::string_view id, bool archived);
// Ends the chat's run through the hook, then deletes its runs (and their events), messages and the chat.
[[nodiscard]] Status delete_workbench_chat(Guarded<Database>& db, Host& host, const EndChatRun& end_chat_run,
                                           std::string_view id);

// Deletes the message and every message of the chat whose created_at is not earlier.
[[nodiscard]] Status delete_workbench_messages_from(Guarded<Database>& db, std::string_view chat_id,
                                                    std::string_view message_id);
// The runs of the workbench's folder, newest first.
[[nodiscard]] Result<Json> get_workbench_runs(Guarded<Database>& db, std::string_view workbench_id);
