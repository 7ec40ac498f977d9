/*
 * Checks how a given file name is made fit for storing and how a taken path gets a counter. The
 * name tests work on text alone, the path tests on files in a temporary folder of their own.
 * unique_file_path looks only at the disk, while a UniqueFilePaths object also remembers the paths
 * it has handed out.
 */
#include "storage/file_names.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

TEST(SafeFileName, CleansEveryPartOfTheName) {
  // Stem and extension are each cut to 120 characters, not bytes: 118 x and three two-byte letters
  // keep two of the letters, 122 bytes in all. Trimming comes before the cut, so "b " after 119 a
  // fits whole, whereas " b" is cut to a final space that stays.
  const std::string a200(200, 'a');
  const std::string ext130(130, 'e');
  const struct {
    std::string given;
    std::string stored;
  } cases[] = {
      {"photo.png", "photo.png"},
      {"C:\\Users\\me\\Pictures\\photo.png", "photo.png"},
      {"a/b/photo.png", "photo.png"},
      {"x:notes.txt", "notes.txt"},
      {"\\\\server\\share\\deck.pdf", "deck.pdf"},
      {"\\\\server\\share", "file"},
      {"\\\\?\\C:\\dir\\clip.mp4", "clip.mp4"},
      {"dir/", "dir"},
      {"dir/.", "dir"},
      {"dir/..", "file"},
      {"C:\\", "file"},
      {"my:file?.txt", "my_file_.txt"},
      {"archive.tar.gz", "archive.tar.gz"},
      {".env", "env"},
      {"report.", "report.bin"},
      {"...", "file.bin"},
      {"", "file"},
      {"   ", "file"},
      {"???", "___"},
      {"\tname\n.txt", "_name_.txt"},
      {" .hidden name. .txt", "hidden name.txt"},
      {"\xC2\xA0spaced\xE3\x80\x80.txt", "spaced.txt"},  // Unicode white space is trimmed too
      {"a\"b*c<d>e|f.txt", "a_b_c_d_e_f.txt"},
      {"del\x7F" "c1\xC2\x85.txt", "del_c1_.txt"},
      {a200 + ".txt", std::string(120, 'a') + ".txt"},
      {"name." + ext130, "name." + std::string(120, 'e')},
      {std::string(119, 'a') + "b .txt", std::string(119, 'a') + "b.txt"},
      {std::string(119, 'a') + " b.txt", std::string(119, 'a') + " .txt"},  // the cut leaves a space last
      {std::string(118, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9.png", std::string(118, 'x') + "\xC3\xA9\xC3\xA9.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.given), c.stored) << c.given;
}

// The fallback is used when nothing is left after trimming, and it comes back unchanged even with
// a "?" in it, so callers must pass one that is already fit to store.
TEST(SanitizeFileName, ReturnsTheFallbackUncleaned) {
  EXPECT_EQ(detail::sanitize_file_name(" . ", "a?b"), "a?b");
  EXPECT_EQ(detail::sanitize_file_name("ok", "x"), "ok");
}

TEST(UniqueFilePath, FillsTheLowestFreeCounter) {
  TempDir dir;
  write_file(dir / "photo.png", "1");
  // Counter 2 is taken but 1 is free, so the gap is filled and the count does not go on to 3.
  write_file(dir / "photo (2).png", "2");
  EXPECT_EQ(unique_file_path(dir / "photo.png"), dir / "photo (1).png");

  // A counter already in the name is not raised but treated as part of the stem, so a second one
  // is added.
  write_file(dir / "photo (1).png", "3");
  EXPECT_EQ(unique_file_path(dir / "photo (1).png"), dir / "photo (1) (1).png");

  std::filesystem::create_directory(dir / "notes");
  EXPECT_EQ(unique_file_path(dir / "notes"), dir / "notes (1)");

  // The lone dot at the end is an empty extension, and it is lost once the counter is added.
  write_file(dir / "report.", "4");
  EXPECT_EQ(unique_file_path(dir / "report."), dir / "report (1)");

  // A free path comes back as it is, safe or not; a dangling link is not free.
  EXPECT_EQ(unique_file_path(dir / "what?.png"), dir / "what?.png");
  // A check that follows links would find no target and wrongly call this name free.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.png");
  EXPECT_EQ(unique_file_path(dir / "dangling.png"), dir / "dangling (1).png");
}

TEST(UniqueFilePaths, PathsHandedOutCountAsTaken) {
  TempDir dir;
  write_file(dir / "photo (2).png", "on disk");
  UniqueFilePaths names;
  std::vector<std::filesystem::path> chosen;
  // Four calls for one name give the plain name, then (1), skip (2) because it is on disk, then
  // give (3) and (4).
  for (int i = 0; i < 4; ++i) chosen.push_back(names.choose(dir / "photo.png"));
  chosen.push_back(names.choose(dir / "photo (1).png"));
  chosen.push_back(names.choose(dir / "notes"));
  EXPECT_EQ(chosen, (std::vector<std::filesystem::path>{dir / "photo.png", dir / "photo (1).png", dir / "photo (3).png",
                                                         dir / "photo (4).png", dir / "photo (1) (1).png", dir / "notes"}));
  // Nothing is created: only this chooser knows the names.
  EXPECT_FALSE(std::filesystem::exists(dir / "photo.png"));
  EXPECT_EQ(unique_file_path(dir / "photo.png"), dir / "photo.png");
}

}  // namespace
