/*
 * Checks the reading and writing of local text files by path, which is allowed only inside the
 * folders the application manages. The fixture is shared with the canvas tests and supplies those
 * folders. Each test puts files on disk, calls the two functions, and then inspects the disk
 * itself.
 */
#include "workmate/workmate_files.h"

#include <gtest/gtest.h>

#include "canvas/canvas_fixture.h"

namespace {

namespace fs = std::filesystem;

using WorkmateFiles = CanvasTest;

TEST_F(WorkmateFiles, AManagedFileIsReadBackAsWritten) {
  // The byte order mark, the mixed line endings and the non-ASCII letter must all survive
  // unchanged. The empty string must leave an empty file, with nothing of "old content" remaining.
  for (const std::string& text : {std::string("\xEF\xBB\xBFline one\r\nline two\n\xC3\xA9"), std::string()}) {
    std::string path = make_file(attachments() / "notes.txt", "old content");
    ASSERT_TRUE(workmate_write_file(path, text));
    EXPECT_EQ(read_file(path), text);
    EXPECT_EQ(workmate_read_file(path).value(), text);
  }
  // No temporary file is left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(attachments()), fs::directory_iterator()), 1);
  EXPECT_EQ(workmate_read_file(make_file(paste_temp() / "p.md", "# p")).value(), "# p");
}

TEST_F(WorkmateFiles, RefusalsChangeNothing) {
  TempDir outside;
  std::string mine = make_file(outside / "mine.txt", "private");
  std::string folder = (attachments() / "sub").string();
  fs::create_directories(folder);
  // The link lies in a managed folder but its target does not, so the refusal depends on the
  // resolved path.
  fs::create_symlink(mine, attachments() / "link.txt");
  std::string link = (attachments() / "link.txt").string();
  std::string missing = (attachments() / "missing.txt").string();
  // The length counts 9 bytes of header line and 3 bytes that are not valid UTF-8.
  std::string pdf = make_file(pdfs() / "doc.pdf", std::string("%PDF-1.7\n\xFF\xFE\x80", 12));
  std::string canonical_folder = fs::canonical(folder).string();

  const struct {
    std::string path;
    std::string read_error;
    std::string write_error;
  } cases[] = {
      {mine, "Refusing to read '" + mine + "': file is outside Elvora-managed storage",
       "Refusing to write '" + mine + "': file is outside Elvora-managed storage"},
      {link, "Refusing to read '" + link + "': file is outside Elvora-managed storage",
       "Refusing to write '" + link + "': file is outside Elvora-managed storage"},
      {missing, "Failed to resolve " + missing + ": No such file or directory (os error 2)",
       "Workmate text editor cannot create new arbitrary local files."},
      {folder, "Not a file: " + canonical_folder, "Not a file: " + canonical_folder},
      {pdf, "Failed to read " + pdf + ": stream did not contain valid UTF-8", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(workmate_read_file(c.path).error(), c.read_error);
    // An empty write_error means no write is tried; the PDF row checks reading only.
    if (!c.write_error.empty()) {
      EXPECT_EQ(workmate_write_file(c.path, "changed").error(), c.write_error);
    }
  }
  EXPECT_EQ(read_file(mine), "private");
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
