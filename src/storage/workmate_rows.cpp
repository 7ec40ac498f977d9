/*
 * Turns chat and message rows into records, and records into JSON. The readers take columns by
 * position, so a query must select them in exactly the order read here. The first unreadable
 * column ends the read with its error, except the archived flag, which falls back to false.
 */
#include "storage/workmate_rows.h"

inline namespace storage {

// A failed read makes the Result false, so NULL, text and out-of-range numbers give false, while
// 1, 2 and -1 give true.
bool lenient_flag(const Statement& row, int column) {
  auto value = row.integer32(column);
  return value && *value != 0;
}

Result<WorkmateChat> workmate_chat_from_row(const Statement& row) {
  WorkmateChat chat;
  chat.id = TRY(row.text(0));
  chat.idea_id = TRY(row.text(1));
  chat.title = TRY(row.text(2));
  chat.created_at = TRY(row.text(3));
  chat.updated_at = TRY(row.text(4));
  chat.archived = lenient_flag(row, 5);
  return chat;
}

Result<ChatMessage> chat_message_from_row(const Statement& row) {
  ChatMessage message;
  message.id = TRY(row.text(0));
  message.chat_id = TRY(row.text(1));
  message.role = TRY(row.text(2));
  message.content = TRY(row.text(3));
  // Index 4 lies before created_at, though migrated workmate_messages tables have metadata last,
  // so queries must name their columns.
  message.metadata = TRY(row.optional_text(4));
  message.created_at = TRY(row.text(5));
  return message;
}

Json to_json(const WorkmateChat& chat) {
  return Json{{"id", chat.id},
              {"idea_id", chat.idea_id},
              {"title", chat.title},
              {"created_at", chat.created_at},
              {"updated_at", chat.updated_at},
              {"archived", chat.archived}};
}

Json to_json(const ChatMessage& message) {
  return Json{{"id", message.id},
              {"chat_id", message.chat_id},
              {"role", message.role},
              {"content", message.content},
              {"metadata", or_null(message.metadata)},
              {"created_at", message.created_at}};
}

}  // namespace storage
