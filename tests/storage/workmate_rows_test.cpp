/*
 * Checks how rows of workmate_chats and workmate_messages become WorkmateChat and ChatMessage
 * values and then JSON. Each test writes rows with SQL and hands a prepared statement and a row
 * reader to query_all, which gives all rows or one error. An odd archived value is tolerated, a
 * wrong type of content is not.
 */
#include "storage/workmate_rows.h"

#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace {

using WorkmateRows = StorageTest;

TEST_F(WorkmateRows, ArchivedReadsAsABooleanAndNeverFails) {
  open();
  // The values follow the table's own order, with archived last. Idea i need not exist, as chats
  // hold no foreign key to ideas. SQLite types each value by itself, so 'yes' stays text.
  exec("INSERT INTO workmate_chats VALUES ('one', 'i', 'T', 'c', 'u', 1)");
  exec("INSERT INTO workmate_chats VALUES ('zero', 'i', 'T', 'c', 'u', 0)");
  exec("INSERT INTO workmate_chats VALUES ('text', 'i', 'T', 'c', 'u', 'yes')");
  exec("INSERT INTO workmate_chats VALUES ('big', 'i', 'T', 'c', 'u', 4294967296)");
  // Ordering by id fixes the indexes used below: big, one, text, zero.
  auto stmt = db_->prepare("SELECT id, idea_id, title, created_at, updated_at, archived FROM workmate_chats ORDER BY id").value();
  auto chats = query_all<WorkmateChat>(stmt, workmate_chat_from_row).value();
  ASSERT_EQ(chats.size(), 4u);
  EXPECT_FALSE(chats[0].archived);  // big: out of the 32-bit range
  EXPECT_TRUE(chats[1].archived);   // one
  EXPECT_FALSE(chats[2].archived);  // text
  EXPECT_FALSE(chats[3].archived);  // zero
  EXPECT_EQ(json_dump(to_json(chats[1])),
            R"({"id":"one","idea_id":"i","title":"T","created_at":"c","updated_at":"u","archived":true})");
}

TEST_F(WorkmateRows, MetadataStaysTextAndContentMustBeText) {
  open();
  // Messages do reference their chat, so it has to be there first.
  exec("INSERT INTO workmate_chats (id, idea_id, created_at, updated_at) VALUES ('c', 'i', 't', 't')");
  // In the table created_at comes before metadata, while the query below and the JSON have them
  // the other way round.
  exec(R"(INSERT INTO workmate_messages VALUES ('m1', 'c', 'user', 'hi', 't1', '{"k":"v"}'))");
  exec("INSERT INTO workmate_messages VALUES ('m2', 'c', 'assistant', 'yo', 't2', NULL)");
  const char* sql = "SELECT id, chat_id, role, content, metadata, created_at FROM workmate_messages ORDER BY created_at";
  auto stmt = db_->prepare(sql).value();
  auto messages = query_all<ChatMessage>(stmt, chat_message_from_row).value();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(json_dump(to_json(messages[0])),
            R"({"id":"m1","chat_id":"c","role":"user","content":"hi","metadata":"{\"k\":\"v\"}","created_at":"t1"})");
  EXPECT_TRUE(to_json(messages[1])["metadata"].is_null());

  // A content that is no text (the column cannot hold NULL) fails the whole list, not just its row.
  exec("INSERT INTO workmate_messages VALUES ('m3', 'c', 'user', x'41', 't3', NULL)");
  // x'41' is a blob, and SQLite does not convert blobs for a text column, although the byte would
  // be a valid "A". A new statement is prepared because the first has already been read to its
  // end.
  auto again = db_->prepare(sql).value();
  EXPECT_FALSE(query_all<ChatMessage>(again, chat_message_from_row));
}

}  // namespace
