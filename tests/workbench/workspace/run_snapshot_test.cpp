/*
 * Takes a snapshot of a folder's files, changes the folder and checks what diff_file_snapshots
 * reports against the earlier snapshot. A snapshot holds decoded texts, the encodings and raw
 * bytes needed to tell files apart, the links, and the set of paths seen. That last set matters
 * most in the comparison: a path that was seen but not taken must not turn up as added or deleted.
 * The tests cover size and count limits, payload order, files that are no text, and symbolic
 * links.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"
#include "workbench/workspace/run_snapshot.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// "kind path" for each change, in payload order.
std::vector<std::string> kinds(const std::optional<Json>& payload) {
  std::vector<std::string> out;
  // A missing payload becomes an empty list, so callers can compare or loop without checking
  // first.
  if (!payload) return out;
  for (const Json& change : payload->at("changes"))
    out.push_back(change.at("kind").get<std::string>() + " " + change.at("path").get<std::string>());
  return out;
}

}  // namespace

TEST(RunSnapshot, TakesSmallTextFilesOnly) {
  TempDir dir;
  // The size limit is inclusive: 512,000 bytes are taken and one byte more is not.
  write_file(dir / "exact.txt", std::string(512'000, 'a'));
  write_file(dir / "over.txt", std::string(512'001, 'a'));
  write_file(dir / "empty.txt", "");
  // Blank content is left out, and so is a file holding just a byte order mark, yet a file of zero
  // bytes is taken.
  write_file(dir / "blank.txt", "  \n\t");
  write_file(dir / "bom-only.txt", "\xEF\xBB\xBF");
  write_file(dir / "bom.txt", "\xEF\xBB\xBFtext");
  write_file(dir / "utf16.txt", "\xFF\xFEh\0i\0"s);
  write_file(dir / "image.png", "\x89PNG\r\n\x1A\n\xFF");
  write_file(dir / "docs" / "guide" / "intro.md", "# Intro");
  write_file(dir / "node_modules" / "x.js", "x");
  // The name "build" is skipped even for a plain file, while "DIST" stays because the skipped
  // names match by exact case.
  write_file(dir / "sub" / "build", "x");
  write_file(dir / "DIST" / "keep.txt", "keep");
  // A named pipe is no file to read: opening it for reading must not wait for a writer.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  WorkspaceSnapshot snapshot = take_workspace_snapshot(dir.path());
  std::vector<std::string> keys;
  for (const auto& [key, text] : snapshot.texts) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"DIST/keep.txt", "bom.txt", "docs/guide/intro.md", "empty.txt",
                                            "exact.txt", "image.png", "utf16.txt"}));
  // Texts are kept decoded, with the encoding that gives their bytes back.
  EXPECT_EQ(snapshot.texts["bom.txt"], "text");
  EXPECT_EQ(snapshot.texts["utf16.txt"], "hi");
  EXPECT_EQ(snapshot.encodings, (std::map<std::string, TextEncoding>{{"bom.txt", TextEncoding::utf8_bom},
                                                                     {"utf16.txt", TextEncoding::utf16le_bom}}));
  // Bytes that are no text in any encoding are kept exactly beside their text with replacement characters.
  EXPECT_EQ(snapshot.raw, (std::map<std::string, std::string>{{"image.png", "\x89PNG\r\n\x1A\n\xFF"}}));
  // The two bytes that are not valid UTF-8, 89 at the start and FF at the end, each become one
  // U+FFFD, and the bytes between them stay as they are.
  EXPECT_EQ(snapshot.texts["image.png"], "\uFFFDPNG\r\n\x1A\n\uFFFD");
  // Skipped files were still seen, so a comparison never takes them for added or deleted.
  EXPECT_TRUE(snapshot.seen.contains("over.txt"));
  EXPECT_TRUE(snapshot.seen.contains("image.png"));
  EXPECT_TRUE(snapshot.seen.contains("pipe"));
  EXPECT_FALSE(snapshot.seen.contains("node_modules/x.js"));
}

TEST(RunSnapshot, BoundsAreCheckedOnEnteringFoldersAndAfterEachSubfolder) {
  TempDir flat;
  for (int i = 0; i < 1000; ++i) write_file(flat / ("f" + std::to_string(i) + ".txt"), "x");
  // One flat folder goes past the bound that stops the nested walk below, since nothing is checked
  // between the files of a single folder.
  EXPECT_EQ(take_workspace_snapshot(flat.path()).texts.size(), 1000u);

  TempDir nested;
  for (int i = 0; i < 400; ++i) write_file(nested / "a" / ("f" + std::to_string(i) + ".txt"), "x");
  write_file(nested / "b" / "late.txt", "x");
  WorkspaceSnapshot snapshot;
  // Called directly, to look at the walk's own counter and seen set. With "a" listed first, its
  // 400 files fill the bound and late.txt is not taken, giving 400 texts; with "b" first there are
  // 401.
  snapshot_folder_files(nested.path(), nested.path(), snapshot);
  EXPECT_EQ(snapshot.files_taken, snapshot.texts.size());
  // Whichever of a and b the system lists first fills the bound; late.txt is taken only when b comes first.
  EXPECT_TRUE(snapshot.texts.size() == 400u || snapshot.texts.size() == 401u);
  // Holds in both listing orders: a path is recorded as seen even after the bound stops files from
  // being taken.
  EXPECT_TRUE(snapshot.seen.contains("b/late.txt"));
}

TEST(RunSnapshot, TheDifferenceListsUpdatesAndDeletionsBeforeAdditions) {
  TempDir dir;
  write_file(dir / "b.txt", "old");
  write_file(dir / "c.txt", "gone soon");
  write_file(dir / "same.txt", "same");
  WorkspaceSnapshot before = take_workspace_snapshot(dir.path());
  write_file(dir / "a.txt", "new");
  write_file(dir / "b.txt", "changed");
  fs::remove(dir / "c.txt");
  auto payload = diff_file_snapshots(dir.path(), before);
  ASSERT_TRUE(payload);
  auto listed = kinds(payload);
  ASSERT_EQ(listed.size(), 3u);
  // The addition comes last although "a.txt" sorts before the other two paths.
  EXPECT_EQ(listed[2], "add a.txt");
  // The order between the update and the deletion is not pinned here, so the first two entries are
  // sorted before comparing; "delete" then precedes "update".
  std::sort(listed.begin(), listed.begin() + 2);
  EXPECT_EQ(listed[0], "delete c.txt");
  EXPECT_EQ(listed[1], "update b.txt");
  // Members in ascending key order, absent sides null.
  EXPECT_NE(json_dump(*payload).find(R"({"after":"changed","before":"old","kind":"update","path":"b.txt"})"), std::string::npos);
  EXPECT_NE(json_dump(*payload).find(R"({"after":null,"before":"gone soon","kind":"delete","path":"c.txt"})"), std::string::npos);
  EXPECT_EQ(payload->at("type"), "files.changed");
}

TEST(RunSnapshot, FilesThatOnlyLeftTheSnapshotAreNeitherAddedNorDeleted) {
  TempDir dir;
  write_file(dir / "grows.txt", "small");
  write_file(dir / "blanks.txt", "text");
  write_file(dir / "gains-bom.txt", "text");
  WorkspaceSnapshot before = take_workspace_snapshot(dir.path());
  write_file(dir / "grows.txt", std::string(600'000, 'x'));
  write_file(dir / "blanks.txt", "  \n");
  write_file(dir / "gains-bom.txt", "\xEF\xBB\xBFtext");
  // Three different reasons give no change: grows.txt passes the size limit, blanks.txt becomes
  // blank, and gains-bom.txt still decodes to "text" with a mark in front. The first two are
  // missing from the second snapshot's texts but not from its seen paths, so they do not count as
  // deleted.
  EXPECT_FALSE(diff_file_snapshots(dir.path(), before));
}

TEST(RunSnapshot, FilesThatAreNoTextChangeByTheirBytes) {
  TempDir dir;
  write_file(dir / "becomes-binary.txt", "text");
  // C3 opens a two-byte UTF-8 sequence, but 28 cannot continue it, so this file is kept by its raw
  // bytes.
  write_file(dir / "was-binary.txt", "\xC3\x28 old");
  write_file(dir / "same-replacement.bin", "\x80");
  write_file(dir / "kept.bin", "\x81\x82");
  WorkspaceSnapshot before = take_workspace_snapshot(dir.path());
  // The s suffix keeps the zero byte; a plain literal would end the content after FF.
  write_file(dir / "becomes-binary.txt", "\xFF\0\xFE"s);
  write_file(dir / "was-binary.txt", "now text");
  write_file(dir / "same-replacement.bin", "\x81");  // the same text with replacement characters
  auto payload = diff_file_snapshots(dir.path(), before);
  // kept.bin is absent because its bytes did not change, even though it is no text either.
  EXPECT_EQ(kinds(payload), (std::vector<std::string>{"update becomes-binary.txt", "update same-replacement.bin",
                                                      "update was-binary.txt"}));
  for (const Json& change : payload->at("changes")) {
    SCOPED_TRACE(json_dump(change));
    if (change["path"] == "same-replacement.bin") {
      // Base64 of the single bytes 80 and 81. The decoded text is one U+FFFD on both sides, so
      // these members alone show what changed.
      EXPECT_EQ(change["beforeBytes"], "gA==");
      EXPECT_EQ(change["afterBytes"], "gQ==");
    }
    if (change["path"] == "was-binary.txt") {
      // Base64 of C3 28 followed by " old". The new side is proper text, so it carries no bytes
      // member.
      EXPECT_EQ(change["beforeBytes"], "wyggb2xk");
      EXPECT_FALSE(change.contains("afterBytes"));
    }
  }
}

TEST(RunSnapshot, AFileBeyondTheFirstWalksBoundsIsNotTakenForNew) {
  TempDir dir;
  for (int i = 0; i < 400; ++i) write_file(dir / "a" / ("f" + std::to_string(i) + ".txt"), "x");
  write_file(dir / "b" / "late.txt", "x");
  // If "a" is listed first, its 400 files fill the bound and late.txt is seen but not taken. With
  // ten files removed, the second walk takes it, and the earlier seen set is what keeps it from
  // being reported as added.
  WorkspaceSnapshot before = take_workspace_snapshot(dir.path());
  // Shrinking the first folder lets the second walk reach late.txt, which existed all along.
  for (int i = 0; i < 10; ++i) fs::remove(dir / "a" / ("f" + std::to_string(i) + ".txt"));
  for (const std::string& change : kinds(diff_file_snapshots(dir.path(), before)))
    EXPECT_NE(change, "add b/late.txt");
}

TEST(RunSnapshot, NothingChangedOrNoFolderGivesNoPayload) {
  TempDir dir;
  write_file(dir / "a.txt", "a");
  WorkspaceSnapshot before = take_workspace_snapshot(dir.path());
  EXPECT_FALSE(diff_file_snapshots(dir.path(), before));
  // A folder that does not exist gives no payload, rather than a deletion for each file in the
  // earlier snapshot.
  EXPECT_FALSE(diff_file_snapshots(dir / "removed", before));
}

TEST(RunSnapshot, FilesBehindLinksOutOfTheFolderAreNotRead) {
  TempDir dir;
  write_file(dir / "outside" / "secret.txt", "secret");
  write_file(dir / "root" / "own.txt", "own");
  fs::create_symlink(dir / "outside" / "secret.txt", dir / "root" / "secret-link.txt");
  fs::create_directory_symlink(dir / "outside", dir / "root" / "outside-link");
  // A link back to the folder itself; following it would walk the same files again and again.
  fs::create_directory_symlink(dir / "root", dir / "root" / "self");
  WorkspaceSnapshot snapshot = take_workspace_snapshot(dir / "root");
  // Links are entries of their own, kept by where they point; nothing behind them is read.
  EXPECT_EQ(snapshot.texts, (std::map<std::string, std::string>{
                                {"own.txt", "own"},
                                {"outside-link", (dir / "outside").string()},
                                {"secret-link.txt", (dir / "outside" / "secret.txt").string()},
                                {"self", (dir / "root").string()}}));
  // The links set tells these entries from ordinary files whose content happens to be a path.
  EXPECT_EQ(snapshot.links, (std::set<std::string>{"outside-link", "secret-link.txt", "self"}));
}
