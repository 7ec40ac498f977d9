/*
 * Follows files through the paste-temp folder: saved from base64, staged as copies of the user's
 * files, deleted one by one and swept by age. Saving and staging give each file a fresh name
 * there, while files already in managed storage are used in place. Deleting is confined to that
 * folder after links are resolved. The sweep goes by modification time, so set_age backdates files
 * to put them on either side of the limit.
 */
#include "canvas/pasted_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "canvas_fixture.h"
#include "core/base64.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Dates a file the given time before now, on the file system's own clock. A negative age puts the
// date in the future.
void set_age(const fs::path& path, fs::file_time_type::duration age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

using PastedFiles = CanvasTest;

TEST_F(PastedFiles, SaveWritesAFreshlyNamedFileDirectlyInPasteTemp) {
  std::string first = save_pasted_file(base64_encode("png bytes"), "..\\evil/dir/shot:1.png").value();
  std::string second = save_pasted_file(base64_encode("png bytes"), "..\\evil/dir/shot:1.png").value();
  const fs::path folder = fs::canonical(paste_temp());
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(fs::path(path).parent_path(), folder);
    std::string name = fs::path(path).filename().string();
    // The first 36 characters are the generated part that keeps two saves of the same name apart.
    // Of the given name only the piece after the last separator remains, with its colon turned
    // into an underscore, so "..\\evil/dir/" cannot lead out of the folder.
    EXPECT_EQ(name.substr(36), "_shot_1.png") << name;
    EXPECT_EQ(read_file(path), "png bytes");
  }
  EXPECT_EQ(read_file(save_pasted_file("", "empty").value()), "");

  // Only bare base64 is accepted here, without a data URL header. In "data:" the colon, character
  // code 58, is at offset 4 and is the first invalid symbol.
  EXPECT_EQ(save_pasted_file("data:image/png;base64,AAAA", "x.png").error(),
            "Invalid base64 data: Invalid symbol 58, offset 4.");
  // Counts the two saves and the empty file; the failed decoding left nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

TEST_F(PastedFiles, SaveReportsAPasteTempThatCannotBeMade) {
  // A regular file occupies the folder's path, so creating the directory must fail.
  write_file(paste_temp(), "a file in the folder's place");
  auto saved = save_pasted_file("AAAA", "x.png");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Failed to create temp dir: ")) << saved.error();
}

TEST_F(PastedFiles, StagingCopiesOutsideFilesAndDatesTheCopyNow) {
  TempDir desktop;
  std::string source = make_file(desktop / "Quarterly report?.pdf", "%PDF");
  // The source is 48 hours old and the clean-up below removes files older than 86400 seconds,
  // which is 24 hours. A copy that inherited the source's date would be removed at once.
  set_age(source, 48h);
  StagedUserFile staged = stage_user_file_for_attachment(source).value();
  EXPECT_EQ(staged.name, "Quarterly report?.pdf");
  EXPECT_EQ(fs::path(staged.path).parent_path(), fs::canonical(paste_temp()));
  // The question mark is replaced only in the name on disk; staged.name keeps the original for
  // display.
  EXPECT_EQ(fs::path(staged.path).filename().string().substr(36), "_Quarterly report_.pdf");
  EXPECT_EQ(read_file(staged.path), "%PDF");
  EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(staged.path), 1h);
  // The copy of a long-unchanged file survives the daily clean-up.
  EXPECT_EQ(cleanup_paste_temp_dir(86400).value(), 0u);
  EXPECT_TRUE(fs::exists(staged.path));
  EXPECT_EQ(json_dump(to_json(staged)), R"({"path":")" + staged.path + R"(","name":"Quarterly report?.pdf"})");
}

TEST_F(PastedFiles, StagingUsesManagedFilesWhereTheyAre) {
  std::string stored = make_file(attachments() / "photo.png");
  std::string pdf = make_file(pdfs() / "print.pdf");
  for (const std::string& path : {stored, pdf}) {
    StagedUserFile staged = stage_user_file_for_attachment(path).value();
    EXPECT_EQ(staged.path, path);
    EXPECT_EQ(staged.name, fs::path(path).filename().string());
  }
  // The folder was never created, which shows that no copy was made for either file.
  EXPECT_FALSE(fs::exists(paste_temp()));

  TempDir desktop;
  fs::create_directory(desktop / "folder");
  // A directory can be resolved, so its error shows the canonical path. The missing file below
  // cannot be, so its error repeats the path as given.
  EXPECT_EQ(stage_user_file_for_attachment((desktop / "folder").string()).error(),
            "Not a file: " + fs::canonical(desktop / "folder").string());
  EXPECT_EQ(stage_user_file_for_attachment((desktop / "gone").string()).error(),
            "Failed to resolve " + (desktop / "gone").string() + ": No such file or directory (os error 2)");
}

TEST_F(PastedFiles, DeleteRemovesOnlyFilesOfPasteTemp) {
  std::string pasted = save_pasted_file("AAAA", "x.png").value();
  ASSERT_TRUE(delete_pasted_file(pasted));
  EXPECT_FALSE(fs::exists(pasted));
  EXPECT_TRUE(delete_pasted_file(pasted));  // already gone

  std::string stored = make_file(attachments() / "keep.png");
  EXPECT_EQ(delete_pasted_file(stored).error(), "Refusing to delete '" + stored + "': outside paste-temp directory");
  // A link in paste-temp does not reach out of it.
  fs::create_symlink(stored, paste_temp() / "link.png");
  std::string link = (paste_temp() / "link.png").string();
  EXPECT_EQ(delete_pasted_file(link).error(), "Refusing to delete '" + link + "': outside paste-temp directory");
  EXPECT_TRUE(fs::exists(stored));
  // The folder itself gets past the check for paths outside it, and the failure comes from the
  // attempt to remove it as a file.
  EXPECT_EQ(delete_pasted_file(paste_temp().string()).error(), "Failed to delete temp file: Is a directory (os error 21)");
}

TEST_F(PastedFiles, CleanupRemovesOnlyOldRegularFiles) {
  EXPECT_EQ(cleanup_paste_temp_dir(0).value(), 0u);  // the folder does not exist yet
  const fs::path folder = paste_temp();
  make_file(folder / "old.png");
  make_file(folder / "older.png");
  make_file(folder / "fresh.png");
  make_file(folder / "future.png");
  make_file(folder / "sub" / "old-inside.png");
  set_age(folder / "old.png", 25h);
  set_age(folder / "older.png", 100h);
  set_age(folder / "fresh.png", 23h);
  set_age(folder / "future.png", -1h);
  // Set after the file inside was made, because adding an entry renews a directory's own time.
  set_age(folder / "sub", 100h);
  set_age(folder / "sub" / "old-inside.png", 100h);
  TempDir outside;
  make_file(outside / "target.png");
  set_age(outside / "target.png", 100h);
  // The link points to a file 100 hours old. A sweep that followed links would take it for an old
  // regular file, so the entry itself has to be examined.
  fs::create_symlink(outside / "target.png", folder / "link.png");

  // The two are old.png at 25 hours and older.png at 100. The file in sub is just as old but
  // stays, since the sweep does not go into folders.
  EXPECT_EQ(cleanup_paste_temp_dir(86400).value(), 2u);
  EXPECT_FALSE(fs::exists(folder / "old.png"));
  EXPECT_FALSE(fs::exists(folder / "older.png"));
  for (const char* kept : {"fresh.png", "future.png", "sub/old-inside.png", "link.png"})
    EXPECT_TRUE(fs::exists(folder / kept)) << kept;
  EXPECT_TRUE(fs::exists(outside / "target.png"));

  // With no age allowed, every file dated before now goes; one dated ahead stays.
  EXPECT_EQ(cleanup_paste_temp_dir(0).value(), 1u);
  // The one file removed was fresh.png, at 23 hours. The date of future.png is still an hour
  // ahead, so it is not older than now.
  EXPECT_TRUE(fs::exists(folder / "future.png"));
  // An age this large does not fit a signed duration. It must mean that nothing is old enough, not
  // wrap round to a limit that matches files.
  EXPECT_EQ(cleanup_paste_temp_dir(UINT64_MAX).value(), 0u);
}

TEST_F(PastedFiles, CleanupReportsAFolderThatCannotBeListed) {
  // A missing folder counts as nothing to clean, but a path that exists and cannot be listed is an
  // error.
  write_file(paste_temp(), "not a folder");
  EXPECT_EQ(cleanup_paste_temp_dir(0).error(), "Failed to read paste-temp dir: Not a directory (os error 20)");
}

}  // namespace
