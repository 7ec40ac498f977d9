/*
 * Carries out the commands on stored Workbenches, their chats, messages and runs. The functions
 * work through the guarded database, either locking it themselves or passing it to store helpers
 * that take it whole. Changes to a chat are announced through the host after they are stored, so a
 * failed change sends no event. Relinking and deleting a Workbench first stop its session through
 * a callback supplied by the caller.
 */
#include "workbench/commands/workbench_record_commands.h"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "core/time.h"
#include "core/utf8.h"
#include "workbench/events/workbench_events.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"
#include "workbench/workspace/workspace_paths.h"

namespace {

// The folder's own name: the last component, a trailing separator ignored; "Workbench" when there is none
// or it is no valid text.
std::string folder_title(std::string_view folder_path) {
  std::filesystem::path path{std::string(folder_path)};
  std::filesystem::path name = path.filename();
  // A trailing separator leaves filename() empty: "/home/work/" gives "" and its parent path then
  // gives "work". For "/" both are empty, which leads to the fallback title.
  if (name.empty()) name = path.parent_path().filename();
  std::string text = name.string();
  // Decoding replaces invalid bytes, so a result that differs from the input shows that the name
  // is not valid UTF-8.
  if (text.empty() || text == "." || text == ".." || decode_utf8_replacing(text) != text) return "Workbench";
  return text;
}

// Changes the chat's row under one hold of the lock, then announces the chat as it now reads.
template <class Change>
Status update_chat_and_announce(Guarded<Database>& db, Host& host, std::string_view id, Change&& change) {
  {
    // The hold ends with this block because load_workbench_chat is given the guarded database, not
    // the held connection.
    auto held = TRY(db.lock());
    TRY(change(*held));
  }
  WorkbenchChat chat = TRY(load_workbench_chat(db, id));
  emit_workbench_chat_updated(host, db, chat.workbench_id, "updated", chat, chat.id);
  return {};
}

}  // namespace

Result<Workbench> create_workbench(Guarded<Database>& db, std::string_view idea_id) {
  return create_workbench_record(db, idea_id, "Workbench", WorkbenchWorkspaceRef{}, default_ui_state());
}

Result<Workbench> create_workbench_from_snapshot(Guarded<Database>& db, std::string_view idea_id, std::string_view title,
                                                 const WorkbenchWorkspaceRef& workspace,
                                                 const WorkbenchUiState& ui_state) {
  return create_workbench_record(db, idea_id, title, workspace, ui_state);
}

Result<std::vector<Workbench>> get_workbenches(Guarded<Database>& db, std::string_view idea_id) {
  auto held = TRY(db.lock());
  return select_workbenches_of_idea(*held, idea_id);
}

Result<Workbench> update_workbench_ui_state(Guarded<Database>& db, std::string_view id, WorkbenchUiState ui_state) {
  // Normalised before storing: the agent is overwritten whatever the caller sent, and any sidebar
  // view other than "explorer" becomes "chats".
  ui_state.selected_agent = "codex";
  if (ui_state.sidebar_view != "explorer") ui_state.sidebar_view = "chats";
  // One hold covers the write and the read, so no other holder of the lock can change the row
  // between them.
  auto held = TRY(db.lock());
  TRY(store_workbench_ui_state(*held, id, ui_state, now_rfc3339()));
  return select_workbench(*held, id);
}

Result<Workbench> relink_workbench(Guarded<Database>& db, const StopWorkbenchSession& stop_session, std::string_view id,
                                   std::string_view folder_path) {
  // Stopped before the link changes, so that a run does not carry on across the switch. The folder
  // is checked afterwards: a refusal keeps the old link, but the session has been stopped by then.
  TRY(stop_session(std::string(id), "Run interrupted because the Workbench folder was relinked."));
  // stat follows symbolic links, so a link to a directory passes this test.
  struct stat info {};
  std::string path(folder_path);
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return fail(fmt::format("Folder does not exist: {}", folder_path));
  // Files written through the Workbench would land in the repository's config and hooks, or anywhere.
  TRY(check_linkable_folder(folder_path));
  WorkbenchWorkspaceRef workspace{local_folder_provider, {path}};
  // The title is replaced along with the folder, taking the new folder's name.
  return update_workbench_workspace(db, id, folder_title(folder_path), workspace);
}

Status delete_workbench(Guarded<Database>& db, const StopWorkbenchSession& stop_session, std::string_view id) {
  // Runs before the lock is taken, so the callback is free to use the database; if it fails, the
  // row stays.
  TRY(stop_session(std::string(id), "Run interrupted because the Workbench was deleted."));
  auto held = TRY(db.lock());
  return delete_workbench_row(*held, id);
}

Result<std::vector<WorkbenchChat>> get_workbench_chats(Guarded<Database>& db, std::string_view workbench_id,
                                                       bool archived) {
  // Only the list of unarchived chats goes through first_or_new_chat, whose failure fails the
  // call; the archived list is read as it stands.
  if (!archived) TRY(first_or_new_chat(db, workbench_id));
  return list_workbench_chats(db, workbench_id, archived);
}

Result<WorkbenchChat> create_workbench_chat(Guarded<Database>& db, Host& host, std::string_view workbench_id,
                                            std::string_view title) {
  WorkbenchChat chat = TRY(insert_workbench_chat(db, workbench_id, title));
  emit_workbench_chat_updated(host, db, workbench_id, "created", chat, chat.id);
  return chat;
}

Status update_workbench_chat_title(Guarded<Database>& db, Host& host, std::string_view id, std::string_view title) {
  return update_chat_and_announce(
      db, host, id, [&](Database& conn) { return store_workbench_chat_title(conn, id, title, now_rfc3339()); });
}

Status set_workbench_chat_archived(Guarded<Database>& db, Host& host, std::string_view id, bool archived) {
  return update_chat_and_announce(
      db, host, id, [&](Database& conn) { return store_workbench_chat_archived(conn, id, archived, now_rfc3339()); });
}

Status delete_workbench_chat(Guarded<Database>& db, Host& host, const EndChatRun& end_chat_run, std::string_view id) {
  // Read first because the run's end and the event both need the chat, and its row is gone by the
  // time the event is sent.
  WorkbenchChat chat = TRY(load_workbench_chat(db, id));
  end_chat_run(chat);
  {
    auto held = TRY(db.lock());
    TRY(delete_workbench_chat_rows(*held, id));
  }
  emit_workbench_chat_updated(host, db, chat.workbench_id, "deleted", chat, chat.id);
  return {};
}

// Takes no host and sends no event; a caller that shows the messages has to refresh them itself.
Status delete_workbench_messages_from(Guarded<Database>& db, std::string_view chat_id, std::string_view message_id) {
  auto held = TRY(db.lock());
  return delete_workbench_messages_from_row(*held, chat_id, message_id);
}

Result<Json> get_workbench_runs(Guarded<Database>& db, std::string_view workbench_id) {
  auto held = TRY(db.lock());
  // Runs are found by workspace key, not by Workbench id, so Workbenches with the same key get the
  // same list. The key and the runs are read under one hold.
  std::string key = TRY(workspace_key_of_workbench(*held, workbench_id));
  return records_to_json(TRY(list_runs_for_workspace_key(*held, key)));
}
