#pragma once
// Workmate chats and chat messages as they leave the database. The Workbench uses ChatMessage for the
// messages of its own chats too.
#include <optional>
#include <string>

#include "core/json.h"
#include "storage/sqlite.h"

inline namespace storage {

struct WorkmateChat {
  std::string id;
  std::string idea_id;
  std::string title;
  std::string created_at;
  std::string updated_at;
  bool archived = false;
};

struct ChatMessage {
  std::string id;
  std::string chat_id;
  std::string role;
  std::string content;
  std::optional<std::string> metadata;  // opaque text, never parsed here
  std::string created_at;
};

// Positional readers, one per record, for query_one and query_all: each reads its columns by index.

// A flag column read leniently, as chats' "archived" is: a value that is no 32-bit integer reads as false.
[[nodiscard]] bool lenient_flag(const Statement& row, int column);

// Columns id, idea_id, title, created_at, updated_at, archived. An archived value that is no 32-bit
// integer reads as false instead of failing.
[[nodiscard]] Result<WorkmateChat> workmate_chat_from_row(const Statement& row);
// Columns id, chat_id, role, content, metadata (text or NULL), created_at.
[[nodiscard]] Result<ChatMessage> chat_message_from_row(const Statement& row);

// Keys "id", "idea_id", "title", "created_at", "updated_at", "archived" in that order.
[[nodiscard]] Json to_json(const WorkmateChat& chat);
// Keys "id", "chat_id", "role", "content", "metadata" (a string or null), "created_at" in that order.
[[nodiscard]] Json to_json(const ChatMessage& message);

}  // namespace storage
