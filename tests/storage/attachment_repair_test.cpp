/*
 * Tests the repair that gives stored attachments clean names with an extension that fits their
 * content. The helpers for content detection and for stripping a UUID are tested alone, then the
 * whole pass on real files. For that, store writes files and rows without starting a repair, the
 * next open or init_database runs it, and stored_path reads the outcome. File and row have to
 * agree afterwards, so a rename that cannot be recorded must not last.
 */
#include "storage/attachment_repair.h"

#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(DetectFileExtension, FollowsTheSignatureTableInOrder) {
  // The length is passed because the bytes begin with NULs, at which a plain C string would end.
  const std::string isom_brand = std::string("\0\0\0\x18", 4) + "ftypisom";
  const struct {
    std::string bytes;
    // Empty when the bytes match no signature and do not pass as text either.
    std::optional<std::string> extension;
  } cases[] = {
      {"%PDF-1.4", "pdf"},
      {"%PDF", "txt"},  // too short for the PDF test, but printable
      {"\x89PNG\r\n\x1a\n", "png"},
      {"\xFF\xD8\xFF\xE0", "jpg"},
      {"GIF87a", "gif"},
      {"GIF89a", "gif"},
      {std::string("RIFF\0\0\0\0WEBP", 12), "webp"},
      {"BM", "bmp"},
      {std::string("RIFF\0\0\0\0WAVE", 12), "wav"},
      {std::string("RIFF\0\0\0\0AVI ", 12), "avi"},
      {"OggS", "ogg"},
      {"fLaC", "flac"},
      {"ID3", "mp3"},
      {std::string("\xFF\xFE" "a\0b\0", 6), "mp3"},  // a UTF-16 mark meets the MPEG frame test first
      {"\x1A\x45\xDF\xA3", "webm"},
      {std::string("\0\0\0\0ftyp3gp5", 12), "3gp"},
      {std::string("\0\0\0\0ftyp3gp3", 12), std::nullopt},
      {std::string("\0\0\0\0ftypM4A ", 12), "m4a"},
      {std::string("\0\0\0\0ftypmp4a", 12), "m4a"},
      {std::string("\0\0\0\0ftypM4V ", 12), "m4v"},
      {isom_brand, "mp4"},
      {std::string("\1\2\3\4XXXXisom", 12), "mp4"},  // bytes 4 to 7 are not examined
      {std::string("\0\0\0\0ftypqt  ", 12), "mov"},
      {"a", "txt"},
      {"plain text\twith tabs\r\n", "txt"},
      {"\x07", std::nullopt},
      {"", std::nullopt},
      {"caf\xC3\xA9", "txt"},
      {"\xC3\x28", std::nullopt},
  };
  // RIFF and ftyp files share their opening, so bytes 8 to 11 decide: WEBP, WAVE or AVI for the
  // first, a brand such as qt or M4V for the second.
  for (const auto& c : cases) EXPECT_EQ(detail::detect_file_extension(c.bytes), c.extension) << c.bytes;
}

TEST(DetectFileExtension, TextTestNeedsNinetyFivePercentPrintableInTheFirst8192Bytes) {
  // 95 of 100 characters is exactly the limit and passes; 94 of 100 in the next line does not.
  EXPECT_EQ(detail::detect_file_extension(std::string(95, 'a') + std::string(5, '\x01')), "txt");
  EXPECT_EQ(detail::detect_file_extension(std::string(94, 'a') + std::string(6, '\x01')), std::nullopt);
  // The window ends inside a two-byte character, so it is not valid UTF-8 as a whole.
  std::string cut = std::string(8191, 'a') + "\xC3\xA9" + "more text";
  // After 8191 letters the window has room for C3 but not for its A9, so the content is refused
  // although it is valid UTF-8 in full.
  EXPECT_EQ(detail::detect_file_extension(cut), std::nullopt);
  // The invalid FF is byte 8193, one past the window, and is not looked at.
  EXPECT_EQ(detail::detect_file_extension(std::string(8192, 'a') + "\xFF"), "txt");
}

TEST(StripUuidPrefix, AcceptsTheFourUuidFormsAndNeedsARest) {
  const struct {
    const char* stem;
    const char* stripped;
  } cases[] = {
      {"0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_report", "report"},
      {"0B6C3E2A-61D4-4E0B-9A43-2F1D1E5B7C90_report", "report"},
      {"0b6c3e2a61d44e0b9a432f1d1e5b7c90_report", "report"},
      {"{0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90}_report", "report"},
      {"urn:uuid:0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_report", "report"},
      {"0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_my_report", "my_report"},
      {"0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_", "0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_"},
      {"my_report", "my_report"},
      {"0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c9g_report", "0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c9g_report"},
      {"0b6c3e2a_61d4-4e0b-9a43-2f1d1e5b7c90_x", "0b6c3e2a_61d4-4e0b-9a43-2f1d1e5b7c90_x"},
  };
  // The first underscore splits the stem, and the part before it must be a whole UUID: 0b6c3e2a
  // alone is none, so that stem stays. With nothing after the underscore the stem also stays, as
  // stripping would leave an empty name.
  for (const auto& c : cases) EXPECT_EQ(detail::strip_uuid_prefix(c.stem), c.stripped) << c.stem;
}

class AttachmentRepair : public StorageTest {
 protected:
  void SetUp() override {
    open();
    // The attachment rows that store inserts refer to this idea by its id.
    exec("INSERT INTO ideas (id, content, created_at, updated_at) VALUES ('i', '{}', 't', 't')");
    // Closed again so that a test can lay out files and rows first and have its own open repair
    // them.
    close();
    std::filesystem::create_directories(attachments_dir());
    // Expected paths are built from the canonical folder, to match what the repair records even
    // where the temporary folder is reached through a link. fs::canonical needs an existing path,
    // so the folder is made first.
    folder_ = fs::canonical(attachments_dir());
  }
  // A stored file and its row; rows are repaired in the order of their created_at.
  void store(const std::string& id, const fs::path& path, const std::string& bytes) {
    write_file(path, bytes);
    // Uses Database::open and not init_database, which would already repair the files stored so
    // far.
    Database db = Database::open(db_file().string()).value();
    // ?1 fills both the id and created_at, so the ids in text order give the order of repair.
    auto insert = db.prepare("INSERT INTO attachments VALUES (?1, 'i', ?2, 'file', ?1)").value();
    insert.bind(1, id).bind(2, path.string());
    ASSERT_TRUE(insert.run());
  }
  std::string stored_path(const std::string& id) {
    auto stmt = db_->prepare("SELECT file_path FROM attachments WHERE id = ?1").value();
    stmt.bind(1, id);
    // A row must have been fetched before its text can be read.
    EXPECT_TRUE(stmt.step().value());
    return stmt.text(0).value();
  }
  fs::path folder_;
};

TEST_F(AttachmentRepair, GivesCleanNamesAndRecordsThem) {
  const std::string png = "\x89PNG\r\n\x1a\nrest";
  const struct {
    const char* stored;
    std::string bytes;
    const char* repaired;
  } cases[] = {
      {"photo", png, "photo.png"},
      {"scan.BIN", "%PDF-1.7", "scan.pdf"},
      {"data.bin", "\x01\x02\x03", "data.bin"},
      {"0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_notes.pdf", "%PDF-1.7", "notes.pdf"},
      {"empty", "", "empty"},
      {"letter", "a", "letter.txt"},
      {"bell", "\x07", "bell"},
      {"my_report.pdf", "%PDF-1.7", "my_report.pdf"},
      {"what?.txt", "x", "what_.txt"},
  };
  int n = 0;
  for (const auto& c : cases) store("a" + std::to_string(n++), folder_ / c.stored, c.bytes);
  open();
  // Counts from zero again so that each case finds the row it stored, a0 to a8.
  n = 0;
  for (const auto& c : cases) {
    std::string id = "a" + std::to_string(n++);
    // Recognised content outranks the old extension: scan.BIN holds a PDF and becomes scan.pdf,
    // while the bytes of data.bin match nothing and it keeps its name. Characters such as ? turn
    // into an underscore.
    EXPECT_EQ(stored_path(id), (folder_ / c.repaired).string()) << c.stored;
    EXPECT_EQ(read_file(folder_ / c.repaired), c.bytes) << c.stored;
  }
}

TEST_F(AttachmentRepair, NeverReplacesAFileThatHasTheCleanName) {
  // This file has no row, so only a look at the disk can tell that the name is taken.
  write_file(folder_ / "report.pdf", "someone else's");
  store("a", folder_ / "0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_report.pdf", "%PDF-mine");
  open();
  EXPECT_EQ(stored_path("a"), (folder_ / "report (1).pdf").string());
  EXPECT_EQ(read_file(folder_ / "report.pdf"), "someone else's");
  EXPECT_EQ(read_file(folder_ / "report (1).pdf"), "%PDF-mine");
}

TEST_F(AttachmentRepair, LeavesFilesOutsideTheAttachmentsFolderAlone) {
  TempDir elsewhere;
  // Its UUID and its missing extension would both call for a repair inside the folder, so an
  // unchanged path shows that the place decided.
  store("outside", elsewhere / "0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_mine", "%PDF-1.7");
  // A sibling folder whose name merely begins like the attachments folder is outside too.
  store("sibling", folder_.parent_path() / "attachments-old" / "photo", "\x89PNG\r\n\x1a\n");
  // A link inside the folder that leads out does not make its target ours.
  fs::create_symlink(elsewhere / "0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_mine", folder_ / "link");
  store("link", folder_ / "link", "%PDF-1.7");
  store("missing", folder_ / "gone", "x");
  // store writes the file along with the row, so it is deleted afterwards to leave a row without a
  // file.
  fs::remove(folder_ / "gone");
  open();
  EXPECT_EQ(stored_path("outside"), (elsewhere / "0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_mine").string());
  EXPECT_TRUE(fs::exists(elsewhere / "0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_mine"));
  EXPECT_EQ(stored_path("sibling"), (folder_.parent_path() / "attachments-old" / "photo").string());
  EXPECT_EQ(stored_path("link"), (folder_ / "link").string());
  // A row whose file is gone stays as it is and does not stop the repair of the others.
  EXPECT_EQ(stored_path("missing"), (folder_ / "gone").string());
}

TEST_F(AttachmentRepair, PutsTheOldNameBackWhenTheRowCannotBeUpdated) {
  store("a", folder_ / "photo", "\x89PNG\r\n\x1a\n");
  {
    // The block ends this connection before init_database opens its own.
    Database db = Database::open(db_file().string()).value();
    // The trigger lets the UPDATE be prepared and aborts it when it runs, which is after the file
    // was renamed.
    ASSERT_TRUE(db.exec("CREATE TRIGGER frozen BEFORE UPDATE ON attachments BEGIN SELECT RAISE(ABORT, 'rows are frozen'); END"));
  }
  auto opened = init_database();
  ASSERT_FALSE(opened);
  // A failed repair fails the whole opening and passes on the database's own message.
  EXPECT_EQ(opened.error(), "rows are frozen");
  EXPECT_TRUE(fs::exists(folder_ / "photo"));
  EXPECT_FALSE(fs::exists(folder_ / "photo.png"));
}

TEST_F(AttachmentRepair, AnUpdateThatCannotBePreparedMovesNoFile) {
  store("a", folder_ / "photo", "\x89PNG\r\n\x1a\n");
  Database db = Database::open(db_file().string()).value();
  // Every UPDATE is refused when it is prepared.
  sqlite3_set_authorizer(
      db.raw(), [](void*, int action, const char*, const char*, const char*, const char*) {
        return action == SQLITE_UPDATE ? SQLITE_DENY : SQLITE_OK;
      },
      nullptr);
  // Called directly, because the authorizer belongs to this connection and one opened by
  // init_database would not have it.
  auto repaired = repair_attachment_files(db);
  ASSERT_FALSE(repaired);
  EXPECT_EQ(repaired.error(), "not authorized");
  // The statement is prepared before the rename, so a failure at this step leaves nothing to put
  // back.
  EXPECT_TRUE(fs::exists(folder_ / "photo"));
  EXPECT_FALSE(fs::exists(folder_ / "photo.png"));
}

}  // namespace
