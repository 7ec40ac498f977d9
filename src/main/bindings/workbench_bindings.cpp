/*
 * Connects the Workbench commands to the store, the session runtime and the git and file services.
 * Bodies read their arguments first, then take one of two paths. Record and preference commands
 * work directly on the calling thread, while most file and git commands go through
 * run_blocking_query, which hands the work to a pool and waits. Outcomes become JSON through
 * as_json, list_json or done, and failures pass through unchanged. The mode given at registration
 * has to fit the body: one that waits for the pool must be a task, or it would hold up the main
 * thread.
 */
#include "main/bindings/workbench_bindings.h"

#include <atomic>
#include <future>

#include <fmt/format.h>

#include "core/task_pool.h"
#include "main/app_state.h"
#include "main/bindings/command_results.h"
#include "workbench/commands/workbench_record_commands.h"
#include "workbench/runtime/session_stop.h"
#include "workbench/service/branch_commands.h"
#include "workbench/service/git_state.h"
#include "workbench/service/run_changes.h"
#include "workbench/service/working_tree_changes.h"
#include "workbench/service/worktree_commands.h"
#include "workbench/store/workbench_preferences.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"
#include "workbench/workspace/workspace_files.h"

namespace {

using GuardedDatabase = Guarded<Database>;

// Numbers the blocking jobs, for the text of one that failed.
std::atomic<uint64_t> blocking_job_counter{0};

// Runs `work` on the blocking pool and waits for its outcome; a job that throws is answered with the
// runtime's description of the failed task.
template <class F>
Result<Json> run_blocking_query(F work) {
  // Counting up before use makes the first job number 1, and the atomic keeps numbers distinct
  // between threads. The number is given on submission, so job 5 may well finish before job 4.
  uint64_t number = ++blocking_job_counter;
  // Both this function and the job own the promise. It therefore lives until the later of the two
  // lets go, even if the waiter wakes and returns while the job is still leaving set_value.
  auto outcome = std::make_shared<std::promise<Result<Json>>>();
  auto answer = outcome->get_future();
  // The work is moved into the job, and mutable allows it to be called even if its call operator
  // isn't const.
  blocking_pool().spawn([outcome, number, work = std::move(work)]() mutable {
    try {
      // If the work throws, set_value has not been reached, so the promise is still empty and a
      // handler below can fill it.
      outcome->set_value(work());
    } catch (const std::exception& ex) {
      // Dumping the text as JSON puts it in quotes and escapes it. If job 3 throws with the text
      // bad path, the error reads: task 3 panicked with message "bad path".
      outcome->set_value(fail(fmt::format("task {} panicked with message {}", number, json_dump(Json(ex.what())))));
    } catch (...) {
      // Something thrown that isn't a std::exception has no text to quote, so only the number is
      // given. An outcome has to be set here too, because the waiting caller depends on it.
      outcome->set_value(fail(fmt::format("task {} panicked", number)));
    }
  });
  // Blocks the calling thread until the job has set its outcome, which is why the commands that
  // come through here are registered as tasks.
  return answer.get();
}

// Returns a share in the database rather than a reference, so a pool job keeps it alive for as
// long as the job itself exists.
std::shared_ptr<GuardedDatabase> db_of(CommandContext& context) { return context.state.db; }

// Stops the Workbench's Codex session, ending its runs as interrupted with the reason.
Status stop_session(CommandContext& context, const std::string& workbench_id, std::string_view reason) {
  // Without a runtime there is no session to stop. That counts as success, so a relink or deletion
  // can go on.
  if (!context.state.workbench_runtime) return {};
  return stop_workspace_session(*context.state.workbench_runtime, workbench_id, std::string(reason));
}

// Ends every run of the chat, under way in any Workbench's session or still queued.
void end_chat_runs(CommandContext& context, const WorkbenchChat& chat) {
  // The three arguments select the runtime's overload, so this is not a recursion. Without a
  // runtime nothing happens, and no outcome is reported to the caller.
  if (context.state.workbench_runtime) end_chat_runs(*context.state.workbench_runtime, chat.id, chat_deleted_reason);
}

// Store and record commands.

Result<Json> create_workbench_command(const ArgReader& args, CommandContext& context) {
  std::string idea_id = TRY(args.text("ideaId"));
  return as_json(create_workbench(*context.state.db, idea_id));
}

Result<Json> create_workbench_from_snapshot_command(const ArgReader& args, CommandContext& context) {
  std::string idea_id = TRY(args.text("ideaId"));
  std::string title = TRY(args.name("title"));
  // Both records are parsed in full before the store is called, so a malformed workspace or UI
  // state creates nothing.
  auto workspace = TRY(args.record<WorkbenchWorkspaceRef>("workspace", "struct WorkbenchWorkspaceRef", read_workspace_ref));
  auto ui_state = TRY(args.record<WorkbenchUiState>("uiState", "struct WorkbenchUiState", read_ui_state));
  return as_json(create_workbench_from_snapshot(*context.state.db, idea_id, title, workspace, ui_state));
}

Result<Json> get_workbenches_command(const ArgReader& args, CommandContext& context) {
  std::string idea_id = TRY(args.text("ideaId"));
  // A list without rows is answered as an empty array, not as null.
  return list_json(get_workbenches(*context.state.db, idea_id));
}

Result<Json> get_workbench_command(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("id"));
  return as_json(load_workbench(*context.state.db, id));
}

Result<Json> update_workbench_ui_state_command(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("id"));
  auto ui_state = TRY(args.record<WorkbenchUiState>("uiState", "struct WorkbenchUiState", read_ui_state));
  // The parsed state is moved into the call, as it isn't needed here afterwards.
  return as_json(update_workbench_ui_state(*context.state.db, id, std::move(ui_state)));
}

Result<Json> relink_workbench_command(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("id"));
  std::string folder = TRY(args.path("folderPath"));
  // The store function gets the stop as a callback and so decides when in its work the session
  // ends. The lambda holds the context by reference and must not be kept beyond this call.
  auto stop = [&](const std::string& workbench_id, std::string_view reason) { return stop_session(context, workbench_id, reason); };
  return as_json(relink_workbench(*context.state.db, stop, id, folder));
}

Result<Json> delete_workbench_command(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("id"));
  // The same kind of callback as for a relink, with the same limit: it refers to this call's
  // context. Deletion has no record to return, so success is null.
  auto stop = [&](const std::string& workbench_id, std::string_view reason) { return stop_session(context, workbench_id, reason); };
  return done(delete_workbench(*context.state.db, stop, id));
}

Result<Json> duplicate_workbench_command(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("id"));
  return as_json(duplicate_workbench_record(*context.state.db, id));
}

Result<Json> get_workbench_chats_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  // TRY comes before the default, so a value that can't be read fails the command, and only an
  // absent one counts as false.
  bool archived = TRY(args.optional_boolean("archived")).value_or(false);
  return list_json(get_workbench_chats(*context.state.db, workbench_id, archived));
}

Result<Json> create_workbench_chat_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  std::string title = TRY(args.name("title"));
  return as_json(create_workbench_chat(*context.state.db, context.host, workbench_id, title));
}

Result<Json> update_workbench_chat_title_command(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("id"));
  std::string title = TRY(args.name("title"));
  return done(update_workbench_chat_title(*context.state.db, context.host, id, title));
}

// One body serves archiving and unarchiving. The direction is fixed at registration and not sent
// by the caller: the archive entry uses the true instance, which passes true to the store, and the
// request carries only the chat's id.
template <bool Archived>
Result<Json> set_chat_archived_command(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("id"));
  return done(set_workbench_chat_archived(*context.state.db, context.host, id, Archived));
}

Result<Json> delete_workbench_chat_command(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("id"));
  // The deletion calls this with the chat record, from which the runtime needs the id. It borrows
  // the context, so it is only valid during the call below.
  auto end_run = [&](const WorkbenchChat& chat) { end_chat_runs(context, chat); };
  return done(delete_workbench_chat(*context.state.db, context.host, end_run, id));
}

Result<Json> get_workbench_messages_command(const ArgReader& args, CommandContext& context) {
  std::string chat_id = TRY(args.text("chatId"));
  return list_json(list_workbench_messages(*context.state.db, chat_id));
}

Result<Json> delete_workbench_messages_from_command(const ArgReader& args, CommandContext& context) {
  std::string chat_id = TRY(args.text("chatId"));
  std::string message_id = TRY(args.text("messageId"));
  return done(delete_workbench_messages_from(*context.state.db, chat_id, message_id));
}

Result<Json> get_workbench_runs_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  // The store already answers in JSON here, so the result is returned without a conversion.
  return get_workbench_runs(*context.state.db, workbench_id);
}

Result<Json> get_workbench_run_events_command(const ArgReader& args, CommandContext& context) {
  std::string run_id = TRY(args.text("runId"));
  return list_json(list_run_events(*context.state.db, run_id));
}

// Preferences: each holds the database for its whole work.

Result<Json> get_folder_preferences_command(const ArgReader&, CommandContext& context) {
  // The lock is held until the body ends, which covers the conversion to JSON as well. A lock that
  // can't be taken is answered as a failure.
  auto held = TRY(context.state.db->lock());
  return as_json(load_folder_preferences(*held));
}

Result<Json> update_folder_preferences_command(const ArgReader& args, CommandContext& context) {
  auto wanted = TRY(args.record<WorkbenchFolderPreferences>("preferences", "struct WorkbenchFolderPreferences",
                                                             read_folder_preferences));
  // Locking comes after the arguments are parsed, so a malformed request never takes the lock and
  // other users of the database don't wait for the parsing.
  auto held = TRY(context.state.db->lock());
  return as_json(store_folder_preferences(*held, wanted));
}

Result<Json> get_account_preferences_command(const ArgReader&, CommandContext& context) {
  auto held = TRY(context.state.db->lock());
  auto path = TRY(load_avatar_path(*held));
  // The bare path is wrapped in the preferences record, so that the answer has that record's JSON
  // form.
  return to_json(WorkbenchAccountPreferences{path});
}

Result<Json> update_account_avatar_path_command(const ArgReader& args, CommandContext& context) {
  // An absent path is allowed and reaches the store as an empty optional.
  auto avatar_path = TRY(args.optional_path("avatarPath"));
  auto held = TRY(context.state.db->lock());
  return as_json(store_account_picture(*held, avatar_path));
}

// Files, run changes, branches and worktrees: arguments first, then the work on the blocking pool, so
// that no window waits on git or the disk (a stalled push may take minutes).

Result<Json> write_file_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  std::string relative_path = TRY(args.path("relativePath"));
  std::string contents = TRY(args.text("contents"));
  // The job owns copies of the strings and a share in the database, but only borrows the host
  // through a pointer. That holds because this body waits for the job, so the context outlives it.
  return run_blocking_query([db = db_of(context), host = &context.host, workbench_id, relative_path, contents] {
    return done(workbench_write_file(*db, *host, workbench_id, relative_path, contents));
  });
}

// The editor's save, checked against the version the editor read.
Result<Json> save_file_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  std::string relative_path = TRY(args.path("relativePath"));
  std::string contents = TRY(args.text("contents"));
  // The version may be absent. It is then passed on as an empty optional, and what that means for
  // the check is left to workbench_save_file.
  auto expected_version = TRY(args.optional_text("expectedVersion"));
  return run_blocking_query([db = db_of(context), host = &context.host, workbench_id, relative_path, contents,
                             expected_version] {
    return as_json(workbench_save_file(*db, *host, workbench_id, relative_path, contents, expected_version));
  });
}

Result<Json> run_review_changes_command(const ArgReader& args, CommandContext& context) {
  std::string run_id = TRY(args.text("runId"));
  // Runs on the calling thread without the pool and returns the JSON as it comes.
  return workbench_get_run_review_changes(*context.state.db, run_id);
}

// Undo and redo take the same arguments and differ only in the function called. The flag is part
// of the type of command registered, and if constexpr compiles just the matching call into each
// instance.
template <bool Undo>
Result<Json> run_changes_command(const ArgReader& args, CommandContext& context) {
  std::string run_id = TRY(args.text("runId"));
  // Without a relativePath the optional stays empty, which the service can tell apart from an
  // empty path.
  auto relative_path = TRY(args.optional_path("relativePath"));
  return run_blocking_query([db = db_of(context), host = &context.host, run_id, relative_path] {
    if constexpr (Undo) return done(workbench_undo_run_changes(*db, *host, run_id, relative_path));
    else return done(workbench_redo_run_changes(*db, *host, run_id, relative_path));
  });
}

Result<Json> undo_review_changes_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  auto relative_path = TRY(args.optional_path("relativePath"));
  return run_blocking_query([db = db_of(context), host = &context.host, workbench_id, relative_path] {
    // Works on the changes of a Workbench, where the run commands above take the id of a single
    // run.
    return done(workbench_undo_review_changes(*db, *host, workbench_id, relative_path));
  });
}

Result<Json> commit_all_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  std::string message = TRY(args.text("message"));
  return run_blocking_query(
      [db = db_of(context), workbench_id, message] { return done(workbench_commit_all(*db, workbench_id, message)); });
}

Result<Json> push_branch_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  // A push that stalls occupies two threads, the pool's and the task's that waits for it, but not
  // the main thread.
  return run_blocking_query([db = db_of(context), workbench_id] { return done(workbench_push_branch(*db, workbench_id)); });
}

// The operation is a template argument, so creating, switching and deleting a branch share this
// body. A function with another signature is refused at compile time. The string views it receives
// refer to the job's own copies, which last until it returns.
template <Status (*Operation)(GuardedDatabase&, std::string_view, std::string_view)>
Result<Json> branch_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  std::string name = TRY(args.name("name"));
  return run_blocking_query([db = db_of(context), workbench_id, name] { return done(Operation(*db, workbench_id, name)); });
}

Result<Json> create_worktree_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  std::string branch_name = TRY(args.name("branchName"));
  return run_blocking_query([db = db_of(context), workbench_id, branch_name] {
    // Creating a worktree answers with a record, while deleting one answers null.
    return as_json(workbench_create_worktree(*db, workbench_id, branch_name));
  });
}

Result<Json> open_worktree_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  std::string path = TRY(args.path("path"));
  // The mode is passed on as plain text; this body doesn't check which values are valid.
  std::string open_mode = TRY(args.text("openMode"));
  return run_blocking_query([db = db_of(context), workbench_id, path, open_mode] {
    return as_json(workbench_open_worktree(*db, workbench_id, path, open_mode));
  });
}

Result<Json> delete_worktree_command(const ArgReader& args, CommandContext& context) {
  std::string workbench_id = TRY(args.text("workbenchId"));
  std::string path = TRY(args.path("path"));
  // The flag is required. A request that leaves it out fails instead of having the choice about
  // the branch made for it, unlike the archived flag of the chat list, which has a default.
  bool delete_branch = TRY(args.boolean("deleteBranch"));
  return run_blocking_query([db = db_of(context), workbench_id, path, delete_branch] {
    return done(workbench_delete_worktree(*db, workbench_id, path, delete_branch));
  });
}

// The read-only queries: arguments first, then the work on the blocking pool.

Result<Json> list_files_query(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("workbenchId"));
  // The return type has to be written out: TRY returns a failure on one path and the last line
  // returns JSON, and a lambda can't deduce one type from two different ones. The same holds for
  // the other queries that use TRY inside their job.
  return run_blocking_query([db = db_of(context), id]() -> Result<Json> {
    return file_tree_json(TRY(workbench_list_files_worker(*db, id)));
  });
}

Result<Json> read_file_query(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("workbenchId"));
  std::string relative_path = TRY(args.path("relativePath"));
  return run_blocking_query([db = db_of(context), id, relative_path]() -> Result<Json> {
    return Json(TRY(workbench_read_file_worker(*db, id, relative_path)));
  });
}

Result<Json> open_file_query(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("workbenchId"));
  std::string relative_path = TRY(args.path("relativePath"));
  // Here as_json handles both success and failure, so the lambda has a single return and needs no
  // stated type.
  return run_blocking_query(
      [db = db_of(context), id, relative_path] { return as_json(workbench_open_file_worker(*db, id, relative_path)); });
}

Result<Json> list_diff_files_query(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("workbenchId"));
  // A failed listing is passed on as an error, so an empty array means that the listing worked and
  // found no files.
  return run_blocking_query([db = db_of(context), id] { return list_json(workbench_list_diff_files_worker(*db, id)); });
}

Result<Json> read_diff_file_query(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("workbenchId"));
  std::string relative_path = TRY(args.path("relativePath"));
  std::string status = TRY(args.text("status"));
  // Only this path may be absent; the relative path and the status are required.
  auto original_path = TRY(args.optional_path("originalPath"));
  return run_blocking_query([db = db_of(context), id, relative_path, status, original_path] {
    return as_json(workbench_read_diff_file_worker(*db, id, relative_path, status, original_path));
  });
}

Result<Json> review_changes_query(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("workbenchId"));
  return run_blocking_query([db = db_of(context), id]() -> Result<Json> {
    // This result has its own conversion function, which takes a plain value, so TRY unwraps it
    // first and lets a failure out.
    return review_changes_to_json(TRY(workbench_get_review_changes_worker(*db, id)));
  });
}

Result<Json> run_change_state_query(const ArgReader& args, CommandContext& context) {
  std::string run_id = TRY(args.text("runId"));
  auto relative_path = TRY(args.optional_path("relativePath"));
  // Looks up the state by run and optional path, the same pair that undo and redo take, so a
  // caller can ask about exactly what it would change.
  return run_blocking_query([db = db_of(context), run_id, relative_path] {
    return as_json(workbench_get_run_change_state_worker(*db, run_id, relative_path));
  });
}

Result<Json> git_state_query(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("workbenchId"));
  return run_blocking_query([db = db_of(context), id] { return as_json(workbench_get_git_state_worker(*db, id)); });
}

Result<Json> folder_state_query(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("workbenchId"));
  return run_blocking_query([db = db_of(context), id] { return as_json(workbench_get_folder_state_worker(*db, id)); });
}

Result<Json> pr_url_query(const ArgReader& args, CommandContext& context) {
  std::string id = TRY(args.text("workbenchId"));
  return run_blocking_query([db = db_of(context), id]() -> Result<Json> {
    // The value is put into JSON directly, without a record around it.
    return Json(TRY(workbench_get_pr_url_worker(*db, id)));
  });
}

}  // namespace

// Fixes the public name and thread of each command. Before changing a mode, look at the body:
// those that use run_blocking_query have to stay tasks, since they wait for the pool on the thread
// that calls them.
void register_workbench_commands(CommandTable& table) {
  constexpr CommandMode main = CommandMode::main_thread;
  constexpr CommandMode task = CommandMode::task;
  table.push_back({"create_workbench", main, create_workbench_command});
  table.push_back({"create_workbench_from_snapshot", main, create_workbench_from_snapshot_command});
  table.push_back({"get_workbenches", main, get_workbenches_command});
  table.push_back({"get_workbench", main, get_workbench_command});
  table.push_back({"update_workbench_ui_state", main, update_workbench_ui_state_command});
  // Both stop the Workbench's Codex session, which waits for its server to end: never on the main thread.
  table.push_back({"relink_workbench", task, relink_workbench_command});
  table.push_back({"delete_workbench", task, delete_workbench_command});
  table.push_back({"duplicate_workbench", main, duplicate_workbench_command});
  table.push_back({"get_workbench_chats", main, get_workbench_chats_command});
  table.push_back({"create_workbench_chat", main, create_workbench_chat_command});
  table.push_back({"update_workbench_chat_title", main, update_workbench_chat_title_command});
  // The two entries share one function template and differ only in the flag that is passed to the
  // store.
  table.push_back({"archive_workbench_chat", main, set_chat_archived_command<true>});
  table.push_back({"unarchive_workbench_chat", main, set_chat_archived_command<false>});
  // The deletion ends the chat's runs from within its own body, without the pool, so this work
  // happens on the task's thread.
  table.push_back({"delete_workbench_chat", task, delete_workbench_chat_command});
  table.push_back({"get_workbench_messages", main, get_workbench_messages_command});
  table.push_back({"delete_workbench_messages_from", main, delete_workbench_messages_from_command});
  table.push_back({"get_workbench_runs", main, get_workbench_runs_command});
  table.push_back({"get_workbench_run_events", main, get_workbench_run_events_command});
  table.push_back({"get_workbench_folder_preferences", main, get_folder_preferences_command});
  table.push_back({"update_workbench_folder_preferences", main, update_folder_preferences_command});
  table.push_back({"get_workbench_account_preferences", main, get_account_preferences_command});
  table.push_back({"update_workbench_account_avatar_path", main, update_account_avatar_path_command});

  table.push_back({"workbench_write_file", task, write_file_command});
  table.push_back({"workbench_save_file", task, save_file_command});
  // The one entry in this block that doesn't go through the pool, and so the only one here on the
  // main thread.
  table.push_back({"workbench_get_run_review_changes", main, run_review_changes_command});
  table.push_back({"workbench_undo_run_changes", task, run_changes_command<true>});
  table.push_back({"workbench_redo_run_changes", task, run_changes_command<false>});
  table.push_back({"workbench_undo_review_changes", task, undo_review_changes_command});
  table.push_back({"workbench_commit_all", task, commit_all_command});
  table.push_back({"workbench_push_branch", task, push_branch_command});
  // Each entry names its service function as the template argument. Another operation on a branch
  // name needs only a line like these, if its signature matches.
  table.push_back({"workbench_create_branch", task, branch_command<workbench_create_branch>});
  table.push_back({"workbench_switch_branch", task, branch_command<workbench_switch_branch>});
  table.push_back({"workbench_delete_branch", task, branch_command<workbench_delete_branch>});
  table.push_back({"workbench_create_worktree", task, create_worktree_command});
  table.push_back({"workbench_open_worktree", task, open_worktree_command});
  table.push_back({"workbench_delete_worktree", task, delete_worktree_command});

  // The queries from here on change nothing by request, but they still wait for a pool job and so
  // are tasks.
  table.push_back({"workbench_list_files", task, list_files_query});
  table.push_back({"workbench_read_file", task, read_file_query});
  table.push_back({"workbench_open_file", task, open_file_query});
  table.push_back({"workbench_list_diff_files", task, list_diff_files_query});
  table.push_back({"workbench_read_diff_file", task, read_diff_file_query});
  table.push_back({"workbench_get_review_changes", task, review_changes_query});
  table.push_back({"workbench_get_run_change_state", task, run_change_state_query});
  table.push_back({"workbench_get_git_state", task, git_state_query});
  table.push_back({"workbench_get_folder_state", task, folder_state_query});
  table.push_back({"workbench_get_pr_url", task, pr_url_query});
}
