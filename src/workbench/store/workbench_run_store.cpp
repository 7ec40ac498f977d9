/*
 * Reads and writes Workbench messages and runs, and reads the event log of a run. Functions that
 * take Guarded<Database> lock it for their whole body, while those that take a plain Database run
 * under a lock that the caller already holds. The update functions and the run insert write first
 * and then read the row back under the same hold, so they return what the table contains. Writing
 * a message also moves the updated_at of its chat, which sets the place of that chat in the chat
 * listing.
 */
#include "workbench/store/workbench_run_store.h"

#include "core/time.h"
#include "core/uuid.h"
#include "workbench/store/workbench_store.h"

namespace {

// The column order is what chat_message_from_row is used with below. The closing newline lets a
// query append its WHERE directly.
constexpr const char* message_columns_sql =
    "SELECT id, chat_id, role, content, metadata, created_at\n"
    "FROM workbench_messages\n";

}  // namespace

Result<std::vector<storage::ChatMessage>> collect_workbench_message_rows(Statement& query) {
  return query_all<storage::ChatMessage>(query, chat_message_from_row);
}

Result<std::vector<WorkbenchRun>> collect_workbench_run_rows(Statement& query) {
  return query_all<WorkbenchRun>(query, workbench_run_from_row);
}

// The times are sorted as text, so "oldest first" rests on now_rfc3339 giving a form whose text
// order is its time order.
Result<std::vector<storage::ChatMessage>> list_workbench_messages(Guarded<Database>& db, std::string_view chat_id) {
  auto held = TRY(db.lock());
  auto query = TRY(held->prepare(std::string(message_columns_sql) + "WHERE chat_id = ?1\nORDER BY created_at ASC"));
  query.bind(1, chat_id);
  return collect_workbench_message_rows(query);
}

// Takes the bare connection so that update_workbench_message can call it while it holds the lock;
// load_workbench_message would lock again.
Result<storage::ChatMessage> select_workbench_message(Database& db, std::string_view message_id) {
  auto query = TRY(db.prepare(std::string(message_columns_sql) + "WHERE id = ?1"));
  query.bind(1, message_id);
  return query_one<storage::ChatMessage>(query, chat_message_from_row);
}

Result<storage::ChatMessage> load_workbench_message(Guarded<Database>& db, std::string_view message_id) {
  auto held = TRY(db.lock());
  return select_workbench_message(*held, message_id);
}

// The record is built in full before the INSERT and returned as built, without reading it back.
// Its created_at is also the time passed to the chat, so both timestamps are equal.
Result<storage::ChatMessage> insert_workbench_message(Guarded<Database>& db, std::string_view chat_id,
                                                      std::string_view role, std::string_view content,
                                                      const std::optional<std::string>& metadata) {
  auto held = TRY(db.lock());
  storage::ChatMessage message{new_uuid_v4(), std::string(chat_id), std::string(role), std::string(content),
                               metadata, now_rfc3339()};
  auto insert = TRY(held->prepare(
      "INSERT INTO workbench_messages (id, chat_id, role, content, metadata, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  insert.bind(1, message.id).bind(2, message.chat_id).bind(3, message.role).bind(4, message.content);
  insert.bind(5, message.metadata).bind(6, message.created_at);
  TRY(insert.run());
  TRY(touch_workbench_chat(*held, message.chat_id, message.created_at));
  return message;
}

// Metadata is overwritten even when absent, unlike the optional fields in
// update_workbench_run_status; a caller that wants to keep it must pass it in again.
Result<storage::ChatMessage> update_workbench_message(Guarded<Database>& db, std::string_view message_id,
                                                      std::string_view content,
                                                      const std::optional<std::string>& metadata) {
  auto held = TRY(db.lock());
  auto update = TRY(held->prepare("UPDATE workbench_messages\nSET content = ?1, metadata = ?2\nWHERE id = ?3"));
  update.bind(1, content).bind(2, metadata).bind(3, message_id);
  TRY(update.run());
  // An UPDATE that matches no row still succeeds in SQLite, so an unknown id first shows in this
  // read. It must also come before the touch, because the caller gives only the message id and the
  // chat id is taken from the row.
  storage::ChatMessage message = TRY(select_workbench_message(*held, message_id));
  TRY(touch_workbench_chat(*held, message.chat_id, now_rfc3339()));
  return message;
}

Result<WorkbenchRun> select_workbench_run(Database& db, std::string_view run_id) {
  auto query = TRY(db.prepare(std::string(run_columns_sql) + "WHERE id = ?1"));
  query.bind(1, run_id);
  return query_one<WorkbenchRun>(query, workbench_run_from_row);
}

Result<WorkbenchRun> load_workbench_run(Guarded<Database>& db, std::string_view run_id) {
  auto held = TRY(db.lock());
  return select_workbench_run(*held, run_id);
}

// The workspace key is copied into the run, so linking the workbench to another folder later
// leaves this run under its old key. The key is looked up before the INSERT, and a failed lookup
// therefore stores nothing.
Result<WorkbenchRun> insert_workbench_run(Guarded<Database>& db, std::string_view workbench_id,
                                          const std::optional<std::string>& chat_id,
                                          const std::optional<std::string>& user_message_id,
                                          const std::optional<std::string>& assistant_message_id,
                                          std::string_view prompt) {
  auto held = TRY(db.lock());
  std::string id = new_uuid_v4();
  std::string now = now_rfc3339();
  std::string key = TRY(workspace_key_of_workbench(*held, workbench_id));
  auto insert = TRY(held->prepare(
      "INSERT INTO workbench_runs (id, workbench_id, workspace_key, chat_id, user_message_id, assistant_message_id, "
      "provider, prompt, status, session_id, summary, created_at, updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, NULL, ?11, ?12)"));
  // The summary is a literal NULL in the SQL and has no parameter, so the numbering goes from ?10
  // for the session id straight to ?11 and ?12, which both get the same time.
  insert.bind(1, id).bind(2, workbench_id).bind(3, key).bind(4, chat_id).bind(5, user_message_id);
  insert.bind(6, assistant_message_id).bind(7, "codex").bind(8, prompt).bind(9, "queued").bind(10, nullptr);
  insert.bind(11, now).bind(12, now);
  TRY(insert.run());
  return select_workbench_run(*held, id);
}

// COALESCE takes the new value unless it is NULL. With a stored session id "s1", a call with
// status "completed", no session id and summary "done" leaves "s1" and sets the other two. A
// stored value thus cannot be cleared by passing nothing, though an empty string does replace it.
Result<WorkbenchRun> update_workbench_run_status(Guarded<Database>& db, std::string_view run_id,
                                                 std::string_view status,
                                                 const std::optional<std::string>& session_id,
                                                 const std::optional<std::string>& summary) {
  auto held = TRY(db.lock());
  auto update = TRY(held->prepare(
      "UPDATE workbench_runs\nSET status = ?1,\nsession_id = COALESCE(?2, session_id),\n"
      "summary = COALESCE(?3, summary),\nupdated_at = ?4\nWHERE id = ?5"));
  update.bind(1, status).bind(2, session_id).bind(3, summary).bind(4, now_rfc3339()).bind(5, run_id);
  TRY(update.run());
  return select_workbench_run(*held, run_id);
}

// The column list is written out here and must match the indexes in collect_run_event_rows.
// Sorting goes by sequence and not by created_at, so events with equal times keep their order.
Result<std::vector<WorkbenchRunEvent>> list_run_events(Guarded<Database>& db, std::string_view run_id) {
  auto held = TRY(db.lock());
  auto query = TRY(held->prepare(
      "SELECT id, run_id, sequence, event_type, payload, created_at\n"
      "FROM workbench_run_events\n"
      "WHERE run_id = ?1\n"
      "ORDER BY sequence ASC"));
  query.bind(1, run_id);
  return collect_run_event_rows(query);
}

// The final statuses are listed and everything else counts as unfinished, including "queued" from
// insert_workbench_run. A new final status must be added to this list, or its runs will keep
// turning up here.
Result<std::vector<WorkbenchRun>> list_unfinished_runs(Guarded<Database>& db) {
  auto held = TRY(db.lock());
  auto query = TRY(held->prepare(std::string(run_columns_sql) +
                                 "WHERE status NOT IN ('completed', 'failed', 'interrupted')\nORDER BY created_at"));
  return collect_workbench_run_rows(query);
}

// Matches the key stored in each run, so workbenches that share a folder key see the same runs. It
// takes the bare connection, which lets a caller look up the key and list the runs under one lock.
Result<std::vector<WorkbenchRun>> list_runs_for_workspace_key(Database& db, std::string_view key) {
  auto query = TRY(db.prepare(std::string(run_columns_sql) + "WHERE workspace_key = ?1\nORDER BY created_at DESC"));
  query.bind(1, key);
  return collect_workbench_run_rows(query);
}
