/*
 * Stores and reads workbenches and their chats. The public functions that take Guarded<Database>
 * mostly wrap their work in with_connection, so the statements of one operation run under a single
 * lock, and they share helpers that take the bare connection. Workbenches and chats are tied
 * together by the workspace key: it is derived from a workbench's workspace_json when needed, but
 * stored in each chat when the chat is made. Chats are therefore listed by folder and not by the
 * workbench that created them.
 */
#include "workbench/store/workbench_store.h"

#include "core/time.h"
#include "core/uuid.h"

namespace {

// Runs `body` on the connection under one hold of the lock.
template <class F>
auto with_connection(Guarded<Database>& db, F&& body) -> decltype(body(std::declval<Database&>())) {
  // A failed lock is returned through TRY as the body's own return type, so the body must return a
  // Result. `held` lives until that result is built. Inside the body, call only functions that
  // take a Database, since those that take the Guarded one would lock again.
  auto held = TRY(db.lock());
  return body(*held);
}

// Needs the lock held by the caller. Reading the row back fills the fields that have no column,
// such as workspace_key, and applies the same fallbacks as any later load.
Result<Workbench> insert_workbench(Database& db, std::string_view idea_id, std::string_view title,
                                   const WorkbenchWorkspaceRef& workspace, const WorkbenchUiState& ui_state) {
  std::string id = new_uuid_v4();
  std::string now = now_rfc3339();
  auto insert = TRY(db.prepare(
      "INSERT INTO workbenches (id, idea_id, title, workspace_json, ui_state_json, created_at, updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  insert.bind(1, id).bind(2, idea_id).bind(3, title).bind(4, workspace_json_text(workspace));
  insert.bind(5, ui_state_json_text(ui_state)).bind(6, now).bind(7, now);
  TRY(insert.run());
  return select_workbench(db, id);
}

}  // namespace

Result<Workbench> select_workbench(Database& db, std::string_view id) {
  auto query = TRY(db.prepare(std::string(workbench_columns_sql) + "WHERE id = ?1"));
  query.bind(1, id);
  return query_one<Workbench>(query, workbench_from_row);
}

Result<std::vector<Workbench>> select_workbenches_of_idea(Database& db, std::string_view idea_id) {
  auto query = TRY(db.prepare(std::string(workbench_columns_sql) + "WHERE idea_id = ?1\nORDER BY created_at ASC"));
  query.bind(1, idea_id);
  return query_all<Workbench>(query, workbench_from_row);
}

// Reads the one column it needs instead of a whole workbench. A workspace_json that cannot be
// parsed gives the empty key and not an error, so TRY at the callers stops only on database
// failures.
Result<std::string> workspace_key_of_workbench(Database& db, std::string_view id) {
  auto query = TRY(db.prepare("SELECT workspace_json FROM workbenches WHERE id = ?1"));
  query.bind(1, id);
  std::string workspace_json = TRY(query_one<std::string>(query, [](const Statement& row) { return row.text(0); }));
  return workspace_key_from_json(workspace_json);
}

// The time comes from the caller so that a new message and its chat can carry the same one. An
// unknown chat id changes no row and still counts as success.
Status touch_workbench_chat(Database& db, std::string_view chat_id, std::string_view time) {
  auto update = TRY(db.prepare("UPDATE workbench_chats SET updated_at = ?1 WHERE id = ?2"));
  update.bind(1, time).bind(2, chat_id);
  return update.run();
}

namespace {

Result<std::vector<WorkbenchChat>> collect_workbench_chat_rows(Statement& query) {
  return query_all<WorkbenchChat>(query, workbench_chat_from_row);
}

}  // namespace

Result<Workbench> create_workbench_record(Guarded<Database>& db, std::string_view idea_id, std::string_view title,
                                          const WorkbenchWorkspaceRef& workspace, const WorkbenchUiState& ui_state) {
  return with_connection(db, [&](Database& conn) { return insert_workbench(conn, idea_id, title, workspace, ui_state); });
}

// Leaves the panel state and created_at as they are. Chats and runs made earlier keep the key
// stored in them, so after a move to another folder they no longer match this workbench's key.
Result<Workbench> update_workbench_workspace(Guarded<Database>& db, std::string_view id, std::string_view title,
                                             const WorkbenchWorkspaceRef& workspace) {
  return with_connection(db, [&](Database& conn) -> Result<Workbench> {
    std::string now = now_rfc3339();
    auto update = TRY(conn.prepare("UPDATE workbenches SET title = ?1, workspace_json = ?2, updated_at = ?3 WHERE id = ?4"));
    update.bind(1, title).bind(2, workspace_json_text(workspace)).bind(3, now).bind(4, id);
    TRY(update.run());
    return select_workbench(conn, id);
  });
}

// Reading and inserting share one hold of the lock, so the source cannot change in between through
// this guard. The source passes through the row reader, which means that a JSON column it could
// not read is written to the copy as the fallback value.
Result<Workbench> duplicate_workbench_record(Guarded<Database>& db, std::string_view id) {
  return with_connection(db, [&](Database& conn) -> Result<Workbench> {
    Workbench source = TRY(select_workbench(conn, id));
    WorkbenchUiState copy = source.ui_state;
    // Open tabs, sizes and the other panel settings carry over; only the selected run and chat are
    // cleared, so the copy starts with neither.
    copy.selected_run_id.reset();
    copy.selected_chat_id.reset();
    return insert_workbench(conn, source.idea_id, source.title, source.workspace, copy);
  });
}

Result<Workbench> load_workbench(Guarded<Database>& db, std::string_view id) {
  return with_connection(db, [&](Database& conn) { return select_workbench(conn, id); });
}

// The result can hold chats created from other workbenches with the same key. A NULL in archived
// is treated as 0, so such a chat shows up when `archived` is false.
Result<std::vector<WorkbenchChat>> list_workbench_chats(Guarded<Database>& db, std::string_view workbench_id,
                                                        bool archived) {
  return with_connection(db, [&](Database& conn) -> Result<std::vector<WorkbenchChat>> {
    std::string key = TRY(workspace_key_of_workbench(conn, workbench_id));
    auto query = TRY(conn.prepare(std::string(chat_columns_sql) +
                                  "WHERE workspace_key = ?1 AND COALESCE(archived, 0) = ?2\n"
                                  "ORDER BY updated_at DESC"));
    query.bind(1, key).bind(2, archived ? 1 : 0);
    return collect_workbench_chat_rows(query);
  });
}

// The record is returned as built, without a read-back. The INSERT leaves out archived, so that
// column takes the table's default while the returned chat says false.
Result<WorkbenchChat> insert_workbench_chat(Guarded<Database>& db, std::string_view workbench_id,
                                            std::string_view title) {
  return with_connection(db, [&](Database& conn) -> Result<WorkbenchChat> {
    WorkbenchChat chat;
    chat.id = new_uuid_v4();
    chat.created_at = chat.updated_at = now_rfc3339();
    chat.workspace_key = TRY(workspace_key_of_workbench(conn, workbench_id));
    chat.workbench_id = workbench_id;
    chat.title = title;
    auto insert = TRY(conn.prepare(
        "INSERT INTO workbench_chats (id, workbench_id, workspace_key, title, created_at, updated_at)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    insert.bind(1, chat.id).bind(2, chat.workbench_id).bind(3, chat.workspace_key).bind(4, chat.title);
    insert.bind(5, chat.created_at).bind(6, chat.updated_at);
    TRY(insert.run());
    return chat;
  });
}

Result<WorkbenchChat> load_workbench_chat(Guarded<Database>& db, std::string_view chat_id) {
  return with_connection(db, [&](Database& conn) -> Result<WorkbenchChat> {
    auto query = TRY(conn.prepare(std::string(chat_columns_sql) + "WHERE id = ?1"));
    query.bind(1, chat_id);
    return query_one<WorkbenchChat>(query, workbench_chat_from_row);
  });
}

// Takes no lock of its own, because both calls do. The list is sorted by updated_at descending, so
// front() is the chat used last in this folder, possibly one from another workbench. Archived
// chats are not considered: if all are archived, a new one is made.
Result<WorkbenchChat> first_or_new_chat(Guarded<Database>& db, std::string_view workbench_id) {
  auto chats = TRY(list_workbench_chats(db, workbench_id, false));
  if (!chats.empty()) return chats.front();
  return insert_workbench_chat(db, workbench_id, "New Chat");
}

// The key is not a column of workbenches, so it cannot go into a WHERE; each row's key is worked
// out here and compared exactly. The scan covers the whole table, and asking for the empty key
// also returns workbenches whose workspace_json is unreadable.
Result<std::vector<std::string>> workbench_ids_for_workspace_key(Guarded<Database>& db, std::string_view key) {
  return with_connection(db, [&](Database& conn) -> Result<std::vector<std::string>> {
    auto query = TRY(conn.prepare("SELECT id, workspace_json FROM workbenches"));
    std::vector<std::string> ids;
    while (TRY(query.step())) {
      std::string id = TRY(query.text(0));
      std::string workspace_json = TRY(query.text(1));
      if (workspace_key_from_json(workspace_json) == key) ids.push_back(std::move(id));
    }
    return ids;
  });
}
