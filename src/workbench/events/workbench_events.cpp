/*
 * Builds the events that tell the host about changed files and chats. A file event names the one
 * workbench it is given. A chat event is repeated for each workbench linked to the chat's folder,
 * with the links looked up in the store at the moment of sending.
 */
#include "workbench/events/workbench_events.h"

#include "core/sorted_members.h"
#include "workbench/store/workbench_store.h"

void emit_workbench_file_updated(Host& host, const Workbench& workbench, std::string_view relative_path,
                                 std::string_view source) {
  host.emit("workbench-file-updated", Json{{"relativePath", relative_path},
                                           {"source", source},
                                           {"workbenchId", workbench.id},
                                           {"workspacePath", workbench.workspace.locator.path}});
}

void emit_workbench_chat_updated(Host& host, Guarded<Database>& db, std::string_view workbench_id,
                                 std::string_view kind, const WorkbenchChat& chat, std::string_view chat_id) {
  std::vector<std::string> recipients{std::string(workbench_id)};
  if (!chat.workspace_key.empty()) {
    // Even an empty answer replaces the caller: a folder that nobody links any more is told nothing.
    if (auto linked = workbench_ids_for_workspace_key(db, chat.workspace_key)) recipients = std::move(*linked);
  }
  // Sorting puts equal ids side by side, which std::unique needs: b, a, b becomes a, b.
  std::sort(recipients.begin(), recipients.end());
  recipients.erase(std::unique(recipients.begin(), recipients.end()), recipients.end());
  // Converted once before the loop, since each recipient gets the same chat and only workbenchId
  // differs.
  Json chat_json = with_sorted_members(to_json(chat));
  for (const std::string& recipient : recipients) {
    host.emit("workbench-chat-updated", Json{{"chat", chat_json},
                                             {"chatId", chat_id},
                                             {"kind", kind},
                                             {"workbenchId", recipient},
                                             {"workspaceKey", chat.workspace_key}});
  }
}
