#pragma once
// Workmate chats and their messages. The store keeps what it is given: role, content and metadata pass
// through unchanged. Each function takes the database lock itself, reads the clock once after taking it,
// and releases the lock when its last statement has finished.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "storage/sqlite.h"
#include "storage/workmate_rows.h"

// The timestamp source: the current UTC time as an RFC 3339 text (tests pass their own).
using TimestampClock = std::function<std::string()>;
[[nodiscard]] const TimestampClock& system_timestamp_clock();

// The idea's chats with that archived flag, most recently updated first.
[[nodiscard]] Result<std::vector<WorkmateChat>> get_workmate_chats(Guarded<Database>& db, std::string_view idea_id,
                                                                   bool archived);
// The title is stored as given, an empty one too; created_at and updated_at are one timestamp.
[[nodiscard]] Result<WorkmateChat> create_workmate_chat(Guarded<Database>& db, std::string_view idea_id,
                                                        std::string_view title,
                                                        const TimestampClock& now = system_timestamp_clock());
// Moves updated_at forward. An unknown id changes nothing and succeeds.
[[nodiscard]] Status update_workmate_chat_title(Guarded<Database>& db, std::string_view id, std::string_view title,
                                                const TimestampClock& now = system_timestamp_clock());
// Switches the flag only; updated_at stays, so an unarchived chat returns to its place.
[[nodiscard]] Status set_workmate_chat_archived(Guarded<Database>& db, std::string_view id, bool archived);
// The messages go with the chat through the cascading foreign key.
[[nodiscard]] Status delete_workmate_chat(Guarded<Database>& db, std::string_view id);

// Oldest first.
[[nodiscard]] Result<std::vector<ChatMessage>> get_workmate_messages(Guarded<Database>& db, std::string_view chat_id);
// Stores the message and moves its chat's updated_at to the message's created_at, both or neither: a chat
// that does not exist fails with "FOREIGN KEY constraint failed".
[[nodiscard]] Result<ChatMessage> add_workmate_message(Guarded<Database>& db, std::string_view chat_id,
                                                       std::string_view role, std::string_view content,
                                                       const std::optional<std::string>& metadata,
                                                       const TimestampClock& now = system_timestamp_clock());
// Deletes the named message of the chat and every message of the chat at least as new (equal timestamps
// included). A message that is unknown or of another chat fails with "Query returned no rows" and
// deletes nothing.
[[nodiscard]] Status delete_workmate_messages_from(Guarded<Database>& db, std::string_view chat_id,
                                                   std::string_view message_id);
// Replaces the metadata (none stores NULL) and reads the message back; "Query returned no rows" when no
// message has the id.
[[nodiscard]] Result<ChatMessage> update_workmate_message_metadata(Guarded<Database>& db, std::string_view id,
                                                                   const std::optional<std::string>& metadata);
