/*
 * Checks how ideas and their attachments are inserted, listed and read back, and how attachment
 * data reaches a file. Each test starts with an open, empty database. Rows whose ids or times
 * matter are written with plain SQL, the rest through the functions under test. The attachment
 * tests compare both sides, the row in the database and the bytes in the attachments folder, since
 * a failure must leave neither behind.
 */
#include "storage/idea_store.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "storage_fixture.h"

namespace {

namespace fs = std::filesystem;

class IdeaStore : public StorageTest {
 protected:
  void SetUp() override { open(); }
  // Leaves out group_id, which becomes NULL, and uses one time for both timestamps.
  void idea_row(const std::string& id, const std::string& created_at) {
    exec("INSERT INTO ideas (id, content, created_at, updated_at) VALUES ('" + id + "', '{}', '" + created_at +
         "', '" + created_at + "')");
  }
  // Gives the row a path to a file that is never written, which is enough for tests of lists and
  // order. The idea must exist unless foreign keys are off.
  void attachment_row(const std::string& id, const std::string& idea, const std::string& created_at) {
    exec("INSERT INTO attachments VALUES ('" + id + "', '" + idea + "', '/f/" + id + "', 'file', '" + created_at + "')");
  }
  std::vector<std::string> attachment_ids(const Idea& idea) {
    std::vector<std::string> out;
    for (const auto& a : idea.attachments) out.push_back(a.id);
    return out;
  }
};

TEST_F(IdeaStore, InsertedIdeaHasNoGroupAndOneTimestamp) {
  // Content is stored as given: text that is not JSON is accepted.
  Idea idea = insert_idea(*db_, "not json", std::nullopt).value();
  EXPECT_EQ(idea.created_at, idea.updated_at);
  EXPECT_EQ(column("SELECT group_id FROM ideas"), std::vector<std::string>{"NULL"});
  EXPECT_EQ(column("SELECT content FROM ideas"), std::vector<std::string>{"not json"});
  // Compares the dumped text and not the parsed value, so the order of the keys and the explicit
  // null for the group are checked too.
  EXPECT_EQ(json_dump(to_json(idea)),
            R"({"id":")" + idea.id + R"(","content":"not json","group_id":null,"created_at":")" + idea.created_at +
                R"(","updated_at":")" + idea.updated_at + R"(","attachments":[]})");

  auto orphan = insert_idea(*db_, "{}", std::string("no such group"));
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
}

TEST_F(IdeaStore, ListsNewestFirstWithAttachmentsOldestFirst) {
  EXPECT_TRUE(list_ideas_with_attachments(*db_).value().empty());
  // Rows go in against the expected order, the older idea first and the later attachment first, so
  // a list in insertion order would fail. Times with one format and offset sort as text in time
  // order.
  idea_row("old", "2024-01-01T00:00:00+00:00");
  idea_row("new", "2024-02-01T00:00:00+00:00");
  attachment_row("second", "old", "2024-03-02T00:00:00+00:00");
  attachment_row("first", "old", "2024-03-01T00:00:00+00:00");
  attachment_row("only", "new", "2024-03-03T00:00:00+00:00");
  // A row whose idea is gone, possible only when written with foreign keys off, is listed nowhere.
  exec("PRAGMA foreign_keys = OFF");
  attachment_row("stray", "missing", "2024-03-04T00:00:00+00:00");
  // Turning the check back on does not examine rows already stored, so the stray one stays in the
  // table.
  exec("PRAGMA foreign_keys = ON");

  auto ideas = list_ideas_with_attachments(*db_).value();
  ASSERT_EQ(ideas.size(), 2u);
  EXPECT_EQ(ideas[0].id, "new");
  EXPECT_EQ(attachment_ids(ideas[0]), std::vector<std::string>{"only"});
  EXPECT_EQ(attachment_ids(ideas[1]), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(attachment_ids(get_idea_with_attachments(*db_, "old").value()), (std::vector<std::string>{"first", "second"}));

  EXPECT_EQ(get_idea_with_attachments(*db_, "nope").error(), no_rows_text);
}

TEST_F(IdeaStore, ARowThatCannotBeReadFailsTheWholeList) {
  idea_row("a", "t1");
  // The bytes C3 28 are not valid UTF-8: C3 needs a following byte from 80 to BF. The cast stores
  // them as text all the same, and the readable idea a must not be returned without b.
  exec("INSERT INTO ideas (id, content, created_at, updated_at) VALUES ('b', CAST(x'C328' AS TEXT), 't2', 't2')");
  EXPECT_FALSE(list_ideas_with_attachments(*db_));
  exec("DELETE FROM ideas WHERE id = 'b'");
  // SQLite integers have 64 bits, so 3000000000 is stored, but it is above 2147483647 and does not
  // fit a 32-bit order index. The read has to fail and not wrap around.
  exec("INSERT INTO groups (id, name, order_index, created_at) VALUES ('g', 'G', 3000000000, 't')");
  auto stmt = db_->prepare("SELECT id, name, order_index FROM groups").value();
  ASSERT_TRUE(stmt.step().value());
  EXPECT_FALSE(read_group_row(stmt));
}

TEST_F(IdeaStore, AddAttachmentFileStoresTheDecodedBytes) {
  idea_row("i", "t");
  // The length is given because the data holds a zero byte, at which a plain literal would end.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\x01", 10);
  // The data URL header is dropped before decoding, and only the last part of the Windows path
  // becomes the file name. The next call ends at the same name and so gets the counter (1).
  Attachment with_header = add_attachment_file(*db_, "i", "data:image/png;base64," + base64_encode(bytes), "C:\\pics\\photo.png", "image").value();
  Attachment plain = add_attachment_file(*db_, "i", base64_encode(bytes), "photo.png", "image").value();
  const fs::path folder = attachments_dir();
  EXPECT_EQ(with_header.file_path, (folder / "photo.png").string());
  EXPECT_EQ(plain.file_path, (folder / "photo (1).png").string());
  EXPECT_EQ(read_file(with_header.file_path), bytes);
  EXPECT_EQ(read_file(plain.file_path), bytes);
  EXPECT_EQ(json_dump(to_json(plain)), R"({"id":")" + plain.id + R"(","file_path":")" + plain.file_path +
                                           R"(","file_type":"image","created_at":")" + plain.created_at + R"("})");

  // Nothing after the comma is valid input: it gives a file of zero bytes and a row like any
  // other.
  Attachment empty = add_attachment_file(*db_, "i", "data:text/plain;base64,", "empty.txt", "file").value();
  EXPECT_EQ(read_file(empty.file_path), "");
  EXPECT_EQ(get_idea_with_attachments(*db_, "i").value().attachments.size(), 3u);
}

TEST_F(IdeaStore, AddAttachmentFileFailuresLeaveNoFileBehind) {
  idea_row("i", "t");
  // The header is cut at the comma even when it does not say base64, so "hello" is decoded and
  // fails on its length of 5. Offsets count within the data that is decoded.
  const struct {
    const char* data;
    const char* error;
  } bad[] = {
      {"data:text/plain,hello", "Base64 decode error: Invalid input length: 5"},
      {"YWJj\nZA==", "Base64 decode error: Invalid symbol 10, offset 4."},
  };
  for (const auto& c : bad) EXPECT_EQ(add_attachment_file(*db_, "i", c.data, "a.txt", "file").error(), c.error);
  EXPECT_TRUE(fs::is_directory(attachments_dir()));  // the folder is made before decoding

  // This data decodes well, so the failure comes from the row's foreign key. Neither a file nor a
  // row may remain after it.
  auto orphan = add_attachment_file(*db_, "no such idea", "YWJj", "a.txt", "file");
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
  EXPECT_TRUE(fs::is_empty(attachments_dir()));
  EXPECT_EQ(column("SELECT count(*) FROM attachments"), std::vector<std::string>{"0"});
}

TEST_F(IdeaStore, AddAttachmentFileReportsAFolderThatCannotBeWritten) {
  idea_row("i", "t");
  // A regular file in place of the folder makes every write below it fail with "Not a directory",
  // which is error 20 on Linux.
  write_file(paths::elvora_data_dir() / "attachments", "a file where the folder belongs");
  auto stored = add_attachment_file(*db_, "i", "YWJj", "a.txt", "file");
  ASSERT_FALSE(stored);
  // Only the start is compared, and the whole text is printed if it differs.
  EXPECT_TRUE(stored.error().starts_with("File write error: Not a directory (os error 20)")) << stored.error();
}

TEST_F(IdeaStore, InsertAttachmentRecordTakesThePathAsGiven) {
  idea_row("i", "t");
  // The path is neither resolved nor checked for a file, and the type may be any text. Only the
  // idea has to exist.
  Attachment a = insert_attachment_record(*db_, "i", "relative/never-written.bin", "custom").value();
  EXPECT_EQ(a.file_path, "relative/never-written.bin");
  EXPECT_EQ(insert_attachment_record(*db_, "x", "p", "file").error(), "FOREIGN KEY constraint failed");
}

}  // namespace
