/*
 * Stores chats and their messages in SQLite. Writes go through one small helper that prepares,
 * binds and runs a statement, while reads prepare their own and map the rows. Every public
 * function but the clock getter takes the lock first and passes the held database on, so nothing
 * below it may lock again. Timestamps tie the two tables together: a new message's created_at
 * becomes its chat's updated_at, which orders the chat list, and created_at also orders a
 * conversation and decides where it is cut off.
 */
#include "workmate/workmate_chats.h"

#include "canvas/transaction.h"
#include "core/time.h"
#include "core/uuid.h"

namespace {

// Shared by the two message reads that use chat_message_from_row, so both hand it the same columns
// in the same order. The trailing space lets a WHERE clause be appended.
constexpr const char* select_message_columns = "SELECT id, chat_id, role, content, metadata, created_at FROM workmate_messages ";

// Takes the bare Database, so the caller must already hold the lock; that lets several statements
// share one lock and one transaction. A prepare error returns before bind is called.
template <class Bind>
Status run_statement(Database& db, std::string_view sql, Bind&& bind) {
  auto stmt = TRY(db.prepare(sql));
  bind(stmt);
  return stmt.run();
}

}  // namespace

const TimestampClock& system_timestamp_clock() {
  // Built once on first use and kept until exit, so the returned reference stays valid and can
  // serve as a default argument.
  static const TimestampClock clock = [] { return now_rfc3339(); };
  return clock;
}

Result<std::vector<WorkmateChat>> get_workmate_chats(Guarded<Database>& db, std::string_view idea_id, bool archived) {
  auto held = TRY(db.lock());
  // COALESCE makes a NULL flag count as 0 in the result and in the filter alike, so such a chat is
  // listed among the unarchived ones.
  auto stmt = TRY(held->prepare(
      "SELECT id, idea_id, title, created_at, updated_at, COALESCE(archived, 0) FROM workmate_chats "
      "WHERE idea_id = ?1 AND COALESCE(archived, 0) = ?2 ORDER BY updated_at DESC"));
  stmt.bind(1, idea_id).bind(2, archived ? 1 : 0);
  return query_all<WorkmateChat>(stmt, workmate_chat_from_row);
}

Result<WorkmateChat> create_workmate_chat(Guarded<Database>& db, std::string_view idea_id, std::string_view title,
                                          const TimestampClock& now) {
  auto held = TRY(db.lock());
  // updated_at starts empty and is copied on the next line, because a second clock reading could
  // differ from created_at. The INSERT names no archived value; the false here is what the caller
  // gets back.
  WorkmateChat chat{new_uuid_v4(), std::string(idea_id), std::string(title), now(), {}, false};
  chat.updated_at = chat.created_at;
  TRY(run_statement(*held,
                    "INSERT INTO workmate_chats (id, idea_id, title, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                    [&](Statement& s) {
                      s.bind(1, chat.id).bind(2, chat.idea_id).bind(3, chat.title).bind(4, chat.created_at).bind(5, chat.updated_at);
                    }));
  return chat;
}

Status update_workmate_chat_title(Guarded<Database>& db, std::string_view id, std::string_view title,
                                  const TimestampClock& now) {
  auto held = TRY(db.lock());
  // Read under the lock, so timestamps are taken in the order in which writers got it. The local
  // string outlives the statement that binds it.
  std::string time = now();
  return run_statement(*held, "UPDATE workmate_chats SET title = ?1, updated_at = ?2 WHERE id = ?3",
                       [&](Statement& s) { s.bind(1, title).bind(2, time).bind(3, id); });
}

Status set_workmate_chat_archived(Guarded<Database>& db, std::string_view id, bool archived) {
  auto held = TRY(db.lock());
  return run_statement(*held,
                       archived ? "UPDATE workmate_chats SET archived = 1 WHERE id = ?1"
                                : "UPDATE workmate_chats SET archived = 0 WHERE id = ?1",
                       [&](Statement& s) { s.bind(1, id); });
}

Status delete_workmate_chat(Guarded<Database>& db, std::string_view id) {
  auto held = TRY(db.lock());
  // One statement is enough only on a connection with foreign keys enabled, since SQLite otherwise
  // ignores the cascade.
  return run_statement(*held, "DELETE FROM workmate_chats WHERE id = ?1", [&](Statement& s) { s.bind(1, id); });
}

Result<std::vector<ChatMessage>> get_workmate_messages(Guarded<Database>& db, std::string_view chat_id) {
  auto held = TRY(db.lock());
  // The timestamps are compared as text, which is chronological as long as the clocks in use write
  // one RFC 3339 form.
  auto stmt = TRY(held->prepare(std::string(select_message_columns) + "WHERE chat_id = ?1 ORDER BY created_at ASC"));
  stmt.bind(1, chat_id);
  return query_all<ChatMessage>(stmt, chat_message_from_row);
}

Result<ChatMessage> add_workmate_message(Guarded<Database>& db, std::string_view chat_id, std::string_view role,
                                         std::string_view content, const std::optional<std::string>& metadata,
                                         const TimestampClock& now) {
  auto held = TRY(db.lock());
  ChatMessage message{new_uuid_v4(), std::string(chat_id), std::string(role), std::string(content), metadata, now()};
  // One transaction: a message whose chat could not be moved to the top is not left behind, so a retry of
  // the front end cannot store it twice.
  TRY(in_transaction(*held, [&]() -> Status {
    // TRY leaves only the lambda here, handing the error to in_transaction. The insert's foreign
    // key is what reports a missing chat; the UPDATE below would just match no row.
    TRY(run_statement(*held,
                      "INSERT INTO workmate_messages (id, chat_id, role, content, metadata, created_at) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      [&](Statement& s) {
                        s.bind(1, message.id).bind(2, message.chat_id).bind(3, message.role).bind(4, message.content);
                        s.bind(5, message.metadata).bind(6, message.created_at);
                      }));
    return run_statement(*held, "UPDATE workmate_chats SET updated_at = ?1 WHERE id = ?2",
                         [&](Statement& s) { s.bind(1, message.created_at).bind(2, message.chat_id); });
  }));
  return message;
}

Status delete_workmate_messages_from(Guarded<Database>& db, std::string_view chat_id, std::string_view message_id) {
  auto held = TRY(db.lock());
  // Matching both ids keeps a message of another chat from supplying the cut.
  auto select = TRY(held->prepare("SELECT created_at FROM workmate_messages WHERE id = ?1 AND chat_id = ?2"));
  select.bind(1, message_id).bind(2, chat_id);
  std::string cut = TRY(query_one<std::string>(select, [](const Statement& row) { return row.text(0); }));
  // With messages at 10:00, 10:01, 10:01 and 10:02, naming either one of 10:01 deletes three and
  // keeps the first.
  return run_statement(*held, "DELETE FROM workmate_messages WHERE chat_id = ?1 AND created_at >= ?2",
                       [&](Statement& s) { s.bind(1, chat_id).bind(2, cut); });
}

Result<ChatMessage> update_workmate_message_metadata(Guarded<Database>& db, std::string_view id,
                                                     const std::optional<std::string>& metadata) {
  auto held = TRY(db.lock());
  // An unknown id passes this step without a change; the read below is what turns it into an
  // error. Both run under one lock, so the row returned is the one just written.
  TRY(run_statement(*held, "UPDATE workmate_messages SET metadata = ?1 WHERE id = ?2",
                    [&](Statement& s) { s.bind(1, metadata).bind(2, id); }));
  auto select = TRY(held->prepare(std::string(select_message_columns) + "WHERE id = ?1"));
  select.bind(1, id);
  return query_one<ChatMessage>(select, chat_message_from_row);
}
