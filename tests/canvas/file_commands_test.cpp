/*
 * Exercises the commands that inspect, open, read and export files. The managed folders
 * (attachments, pdfs, paste-temp) are the allowed sources for metadata, opening and reading, while
 * a TempDir plays a folder of the user's own, which those commands refuse with an error naming the
 * path. Saving works the other way round: it writes decoded base64 to a path outside the managed
 * folders and is limited by the destination's extension instead. Opening is checked through the
 * calls that host_ records, saving through the contents, links and permission bits found on disk
 * afterwards.
 */
#include <gtest/gtest.h>

#include "canvas/file_content.h"
#include "canvas/file_metadata.h"
#include "canvas_fixture.h"
#include "core/base64.h"

namespace {

namespace fs = std::filesystem;

// The type depends on the text after the last dot, compared without regard to case, so
// "clip.mp4.part" is judged by "part" and falls back to application/octet-stream. A name with
// nothing before its only dot, such as ".png", counts as having no extension.
TEST(MediaType, ByTheLastExtensionInAnyCase) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"Photo.JPG", "image/jpeg"},     {"a.jpeg", "image/jpeg"},       {"a.png", "image/png"},
      {"a.gif", "image/gif"},          {"a.webp", "image/webp"},       {"movie.M4V", "video/mp4"},
      {"a.mp4", "video/mp4"},          {"a.mov", "video/quicktime"},   {"note.webm", "video/webm"},
      {"a.avi", "video/avi"},          {"a.mpg", "video/mpg"},         {"a.mpeg", "video/mpeg"},
      {"a.flv", "video/x-flv"},        {"a.wmv", "video/wmv"},         {"a.3gp", "video/3gpp"},
      {"clip.3GPP", "video/3gpp"},     {"a.mkv", "video/x-matroska"},  {"a.pdf", "application/pdf"},
      {"a.M\xE2\x84\xAAV", "video/x-matroska"},  // the Kelvin sign lower-cases to k
      {".png", "application/octet-stream"},      {"README", "application/octet-stream"},
      {"recording.mp3", "application/octet-stream"}, {"scan.tiff", "application/octet-stream"},
      {"clip.mp4.part", "application/octet-stream"}, {"readme.txt", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::media_type_for_name(c.name), c.type) << c.name;
}

using FileCommands = CanvasTest;

TEST_F(FileCommands, MetadataOfManagedFiles) {
  // The five bytes written here are the "size":5 expected below, and the name keeps its capitals
  // although the type lookup ignores case.
  std::string photo = make_file(attachments() / "Photo.JPG", "12345");
  FileMetadata metadata = get_file_metadata(photo).value();
  EXPECT_EQ(json_dump(to_json(metadata)), R"({"name":"Photo.JPG","size":5,"mediaType":"image/jpeg"})");
  EXPECT_EQ(get_file_metadata(make_file(pdfs() / "p.pdf", "")).value().size, 0u);

  TempDir documents;
  std::string mine = make_file(documents / "mine.png");
  EXPECT_EQ(get_file_metadata(mine).error(), "Refusing to inspect '" + mine + "': file is outside Elvora-managed storage");
}

TEST_F(FileCommands, OpenGoesThroughTheHostWithTheResolvedPath) {
  std::string pdf = make_file(pdfs() / "doc.pdf");
  fs::create_directories(attachments());
  // Both the link and its target lie in managed folders, so the request is allowed. The host must
  // still receive the target's path, not alias.pdf, which ties what was checked to what is opened.
  fs::create_symlink(pdf, attachments() / "alias.pdf");
  ASSERT_TRUE(open_file(host_, (attachments() / "alias.pdf").string()));
  EXPECT_EQ(host_.take_calls(), std::vector<std::string>{"open_path:" + pdf});

  TempDir documents;
  std::string mine = make_file(documents / "run.sh");
  EXPECT_EQ(open_file(host_, mine).error(), "Refusing to open '" + mine + "': file is outside Elvora-managed storage");
  // From here the fake host fails this call, and its error text must come back unchanged. The file
  // is a managed one, so the refusal tested above cannot hide the host's error.
  host_.failing.insert("open_path");
  EXPECT_EQ(open_file(host_, pdf).error(), "open_path failed");
}

TEST_F(FileCommands, ReadingManagedFiles) {
  // One byte gives two base64 symbols and two padding signs; an empty file gives an empty string
  // and not an error.
  EXPECT_EQ(read_file_as_base64(make_file(attachments() / "one", "a")).value(), "YQ==");
  EXPECT_EQ(read_file_as_base64(make_file(paste_temp() / "empty", "")).value(), "");

  // Text is decoded by its byte order mark: the UTF-8 mark is dropped, and FF FE selects
  // little-endian UTF-16. That literal needs its explicit length of 6 because it contains zero
  // bytes. Without a mark the bytes are read as UTF-8, where the invalid byte 89 becomes one
  // replacement character and the control byte 01 stays.
  const struct {
    std::string bytes;
    std::string text;
  } texts[] = {
      {"\xEF\xBB\xBFhello", "hello"},
      {std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\x89PNG\x01", "\xEF\xBF\xBDPNG\x01"},
  };
  int n = 0;
  for (const auto& c : texts) {
    std::string path = make_file(attachments() / ("t" + std::to_string(n++)), c.bytes);
    EXPECT_EQ(read_text_file(path).value(), c.text);
  }

  TempDir documents;
  std::string mine = make_file(documents / "secret.txt");
  // The two readers share one signature, so a single loop can call both through pointers and
  // require the same refusal.
  for (auto* read : {&read_file_as_base64, &read_text_file})
    EXPECT_EQ((*read)(mine).error(), "Refusing to read '" + mine + "': file is outside Elvora-managed storage");
}

TEST_F(FileCommands, SavingToAUserChosenDestination) {
  TempDir downloads;
  const fs::path folder = fs::canonical(downloads.path());
  // The data URL header is cut off before decoding, and the extension check accepts capitals, as
  // in ".PNG". An empty payload is valid too and produces an empty file.
  ASSERT_TRUE(save_base64_to_path("data:image/png;base64," + base64_encode("picture"), (folder / "canvas.PNG").string()));
  EXPECT_EQ(read_file(folder / "canvas.PNG"), "picture");
  ASSERT_TRUE(save_base64_to_path("data:application/pdf;base64,", (folder / "empty.pdf").string()));
  EXPECT_EQ(read_file(folder / "empty.pdf"), "");

  write_file(folder / "keep.pdf", "old content");
  // "YQ" lacks its two padding signs, so decoding fails. It has to fail before the destination is
  // touched, or the old content would be lost.
  EXPECT_EQ(save_base64_to_path("YQ", (folder / "keep.pdf").string()).error(), "Invalid base64 data: Invalid padding");
  EXPECT_EQ(read_file(folder / "keep.pdf"), "old content");
  EXPECT_EQ(save_base64_to_path("YQ==", (folder / "canvas.jpg").string()).error(),
            "Exports are limited to .png and .pdf destinations.");
  // A missing parent folder is an error; it is not created on the way.
  EXPECT_FALSE(save_base64_to_path("YQ==", (folder / "missing" / "canvas.png").string()));
  EXPECT_FALSE(fs::exists(folder / "canvas.jpg"));

  // A link at the destination is replaced by the new file; what it pointed to stays as it was.
  write_file(folder / "notes.txt", "precious");
  // Opening trap.png in place for writing would follow the link and overwrite notes.txt, so the
  // new file has to take over the name itself.
  fs::create_symlink(folder / "notes.txt", folder / "trap.png");
  ASSERT_TRUE(save_base64_to_path(base64_encode("new"), (folder / "trap.png").string()));
  EXPECT_EQ(read_file(folder / "notes.txt"), "precious");
  EXPECT_FALSE(fs::is_symlink(folder / "trap.png"));
  EXPECT_EQ(read_file(folder / "trap.png"), "new");

  // A directory cannot be replaced by a file, so this save fails at its last step, where a
  // leftover temporary file would be most likely. The six entries counted below are canvas.PNG,
  // empty.pdf, keep.pdf, notes.txt, trap.png and dir.png.
  fs::create_directory(folder / "dir.png");
  EXPECT_TRUE(save_base64_to_path("YQ==", (folder / "dir.png").string()).error().starts_with("Failed to write file: "));
  // Nothing but the files written above is left, no temporary file among them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 6);
}

TEST_F(FileCommands, ReplacingAFileKeepsItsPermissionBits) {
  TempDir downloads;
  // The modes are 0600 and 0744. With two different ones, a replacement that simply took some
  // default mode could not pass both rounds.
  for (fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                         fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
    fs::path file = downloads / "shared.pdf";
    // The second round reuses the path, so the content is set back to "old" before the mode is
    // changed.
    write_file(file, "old");
    fs::permissions(file, mode);
    ASSERT_TRUE(save_base64_to_path(base64_encode("new"), file.string()));
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), mode);
  }
}

}  // namespace
