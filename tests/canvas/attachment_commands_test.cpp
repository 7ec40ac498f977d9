/*
 * Checks what adding and deleting attachments do to both the database row and the file on disk.
 * Deleting reports success even when the file is left alone; the reason then goes to standard
 * error, so the tests compare that text as well as the state of the disk.
 */
#include "canvas/attachment_commands.h"

#include <gtest/gtest.h>

#include "canvas/idea_commands.h"
#include "storage/idea_store.h"
#include "canvas_fixture.h"

namespace {

namespace fs = std::filesystem;

class AttachmentCommands : public CanvasTest {
 protected:
  // Attachment rows refer to an idea through a foreign key, so one has to be stored before a test
  // can add any.
  void SetUp() override { idea_ = create_idea(db_, host_, "{}", {}, std::nullopt).value().id; }
  // Deletes the attachment and returns what went to standard error.
  std::string delete_logged(const std::string& id) {
    // Capturing has to begin before the call, and fetching the text ends it.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(delete_attachment(db_, id));
    return testing::internal::GetCapturedStderr();
  }
  std::string idea_;
};

TEST_F(AttachmentCommands, AddKeepsTheGivenFileType) {
  Attachment a = add_attachment(db_, idea_, "YWJj", "notes.txt", "sticker").value();
  EXPECT_EQ(a.file_type, "sticker");
  EXPECT_EQ(read_file(a.file_path), "abc");
  EXPECT_EQ(add_attachment(db_, "unknown", "YWJj", "x.txt", "file").error(), "FOREIGN KEY constraint failed");
}

TEST_F(AttachmentCommands, DeleteRemovesTheRowAndOnlyAManagedFile) {
  Attachment managed = add_attachment(db_, idea_, "YWJj", "a.txt", "file").value();
  EXPECT_EQ(delete_logged(managed.id), "");
  EXPECT_FALSE(fs::exists(managed.file_path));

  // A file the user keeps elsewhere, recorded by path, is forgotten but kept.
  TempDir outside;
  std::string user_file = make_file(outside / "mine.pdf");
  // Two results are nested here, the one from with() and the one the insertion returns, hence two
  // calls of value().
  Attachment recorded = db_.with([&](Database& db) { return insert_attachment_record(db, idea_, user_file, "file"); })
                            .value()
                            .value();
  EXPECT_EQ(delete_logged(recorded.id), "Skipped deleting attachment file: Refusing to delete '" + user_file +
                                            "': file is outside Elvora-managed storage\n");
  EXPECT_TRUE(fs::exists(user_file));

  Attachment gone = add_attachment(db_, idea_, "YWJj", "b.txt", "file").value();
  fs::remove(gone.file_path);
  EXPECT_EQ(delete_logged(gone.id), "Skipped deleting attachment file: Failed to resolve " + gone.file_path +
                                        ": No such file or directory (os error 2)\n");

  EXPECT_EQ(delete_logged("unknown"), "");
  // The rows are gone in all three cases, including the two whose files were skipped.
  EXPECT_TRUE(get_all_ideas(db_).value().at(0).attachments.empty());
}

}  // namespace
