/*
 * Exports stored ideas to .vsq files and inspects them with the project's layout reader and the
 * unzip tools, so the format is checked by programs that share no code with the writer. The tests
 * follow an export from the destination rules through path rewriting and the JSON documents to the
 * replacement of an existing file. They also cover unreadable attachments, a failing write and the
 * database lock during slow file reads. Ideas come from the fixture, whose attachment order lets a
 * test pair ids with files by index.
 */
#include "exchange/vsq_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <future>

#include "exchange/exchange_fixture.h"
#include "exchange/exchange_test_support.h"
#include "exchange/replacement_file.h"
#include "exchange/zip_layout.h"
#include "exchange/zip_reader.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// unzip -p prints the bare bytes of the entry. Standard error is mixed into the same string, so a
// warning from unzip would show up as a difference in the text.
std::string entry_text(const std::filesystem::path& archive, const std::string& name) {
  CommandOutput out = run_program({"unzip", "-p", archive.string(), name});
  EXPECT_EQ(out.exit_code, 0) << out.output;
  return out.output;
}

// Keeps the order of the layout's entries, so tests can compare the sequence as well as the names.
std::vector<std::string> entry_names(const std::filesystem::path& archive) {
  std::vector<std::string> names;
  for (const ZipHeaderFields& e : read_zip_layout(read_file(archive)).entries) names.push_back(e.name);
  return names;
}

// Counts direct children, hidden ones included, so a leftover temporary file would raise the
// number.
size_t folder_size(const std::filesystem::path& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

class VsqExportTest : public ExchangeTest {};

// The suffix is matched without case, so Canvas.VSQ passes, while a file named just ".vsq" is
// refused: its leading dot starts a name, not an extension. The parent-directory rule looks at the
// path as written, since out/../out leads back to the same folder and still fails. A missing
// folder is an error and is not created.
TEST_F(VsqExportTest, DestinationRulesComeBeforeAnyFile) {
  Idea idea = store_idea(R"({"text":""})");
  std::filesystem::create_directory(work / "out");
  std::string out = (work / "out").string();
  struct Case {
    std::string path;
    std::string error;  // empty: exported
  } cases[] = {
      {out + "/../out/canvas.vsq", "Canvas export paths may not contain parent-directory components."},
      {out + "/canvas.vsq.txt", "Canvas exports are limited to .vsq destinations."},
      {out + "/canvas", "Canvas exports are limited to .vsq destinations."},
      {out + "/.vsq", "Canvas exports are limited to .vsq destinations."},
      {out + "/canvas.vs", "Canvas exports are limited to .vsq destinations."},
      {(work / "missing" / "canvas.vsq").string(), "Failed to resolve " + (work / "missing").string()},
      {out + "/Canvas.VSQ", ""},
  };
  for (const Case& c : cases) {
    Status status = write_vsq_archive(db, idea.id, c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(status) << c.path << ": " << status.error();
    } else {
      ASSERT_FALSE(status) << c.path;
      // Only the start is compared, because the text for an unresolved folder goes on after the
      // path.
      EXPECT_THAT(status.error(), StartsWith(c.error)) << c.path;
    }
  }
  EXPECT_EQ(folder_size(work / "out"), 1u);  // only Canvas.VSQ, no temporary file

  // An unknown idea fails with the database's text before the destination is even looked at.
  Status unknown = write_vsq_archive(db, "no-such-id", out + "/../x.txt");
  EXPECT_EQ(unknown.error(), "Query returned no rows");
}

TEST_F(VsqExportTest, WritesTheFixedLayoutAndRewritesPaths) {
  std::filesystem::path files = work / "files";
  write_file(files / "photo.png", random_bytes(70'000, 11));
  write_file(files / "notes", "short");
  write_file(files / "notes.txt", "longer");
  // On this system the backslash is an ordinary character, so this is one file name. The archive
  // name must still end in clip.mp4 alone.
  write_file(files / "win\\clip.mp4", "video bytes");  // a path stored by a Windows machine, read here
  std::string photo = (files / "photo.png").string(), notes = (files / "notes").string(),
              notes_txt = (files / "notes.txt").string(), clip = (files / "win\\clip.mp4").string();
  // The same path with forward slashes. No such file exists here, but content that uses this
  // spelling must be rewritten to the same entry.
  std::string clip_slashed = (files / "win" / "clip.mp4").string();
  Json content = Json::object();
  // The path of `notes` is a prefix of the path of `notes.txt`. Were the shorter one replaced
  // first, the link would become the id of `notes` followed by ".txt". The last path belongs to no
  // attachment and must stay.
  content["text"] = "<img data-file-path=\"" + photo + "\"><a href='" + notes_txt + "'>" + notes + "</a> " + clip + " " +
                    clip_slashed + " /else/where.png";
  content["isSpace"] = true;
  content["spaceName"] = "Trip – plan";
  content["coverImage"] = clip_slashed;
  // A float written as 1e2 must come out as 100.0, not as the integer 100.
  content["zoom"] = Json::parse("1e2");
  content["strokes"] = Json::array({Json{{"width", 4}, {"color", "#fff"}}});
  Idea idea = store_idea(content.dump(), {{photo, "image"}, {notes, "file"}, {notes_txt, "file"}, {clip, "video"}});
  std::vector<std::string> ids;
  for (const Attachment& a : idea.attachments) ids.push_back(a.id);

  std::filesystem::path archive = work / "trip.vsq";
  ASSERT_TRUE(write_vsq_archive(db, idea.id, archive.string()));

  EXPECT_THAT(entry_names(archive),
              ElementsAre("attachments/" + ids[0] + "_photo.png", "attachments/" + ids[1] + "_notes",
                          "attachments/" + ids[2] + "_notes.txt", "attachments/" + ids[3] + "_clip.mp4",
                          "manifest.json", "idea.json", "attachment-map.json"));
  EXPECT_EQ(entry_text(archive, "attachments/" + ids[0] + "_photo.png"), read_file(photo));

  Json manifest = Json::parse(entry_text(archive, "manifest.json"));
  EXPECT_EQ(manifest["canvasName"], "Trip – plan");
  EXPECT_EQ(manifest["format"], "vsq");
  EXPECT_EQ(manifest["version"], 1);
  EXPECT_THAT(manifest["createdAt"].get<std::string>(), HasSubstr("+00:00"));

  std::string z0 = "attachments/" + ids[0] + "_photo.png", z1 = "attachments/" + ids[1] + "_notes",
              z2 = "attachments/" + ids[2] + "_notes.txt", z3 = "attachments/" + ids[3] + "_clip.mp4";
  // The whole text is compared, so the format is pinned: keys sorted whatever order they were
  // stored in, two spaces of indent, and the dash in the name kept as UTF-8 rather than escaped.
  // Both spellings of the clip path end as the same entry name.
  std::string expected_idea =
      "{\n"
      "  \"content\": {\n"
      "    \"coverImage\": \"" + z3 + "\",\n"
      "    \"isSpace\": true,\n"
      "    \"spaceName\": \"Trip – plan\",\n"
      "    \"strokes\": [\n"
      "      {\n"
      "        \"color\": \"#fff\",\n"
      "        \"width\": 4\n"
      "      }\n"
      "    ],\n"
      "    \"text\": \"<img data-file-path=\\\"" + z0 + "\\\"><a href='" + z2 + "'>" + z1 + "</a> " + z3 + " " + z3 +
      " /else/where.png\",\n"
      "    \"zoom\": 100.0\n"
      "  },\n"
      "  \"createdAt\": \"" + idea.created_at + "\",\n"
      "  \"groupId\": null,\n"
      "  \"id\": \"" + idea.id + "\",\n"
      "  \"updatedAt\": \"" + idea.updated_at + "\"\n"
      "}";
  EXPECT_EQ(entry_text(archive, "idea.json"), expected_idea);

  Json map = Json::parse(entry_text(archive, "attachment-map.json"));
  ASSERT_EQ(map.size(), 4u);
  // originalPath keeps the stored spelling, backslash included, even though the entry name drops
  // the folder part.
  EXPECT_EQ(map[3].dump(), Json({{"attachmentId", ids[3]}, {"fileType", "video"}, {"originalPath", clip}, {"zipPath", z3}}).dump());

  // unzip -t unpacks the entries and compares their checksums.
  CommandOutput test = run_program({"unzip", "-t", archive.string()});
  EXPECT_EQ(test.exit_code, 0) << test.output;
  CommandOutput info = run_program({"zipinfo", "-v", archive.string()});
  EXPECT_THAT(info.output, HasSubstr("Unix file attributes (100644 octal):            -rw-r--r--"));
}

// Stored content that is not JSON is wrapped as an object with a "text" key; valid JSON, even a
// bare string or an array, keeps its form. The canvas name is spaceName when that is a string, the
// empty one included, and "Canvas" otherwise.
TEST_F(VsqExportTest, ContentFormsAndCanvasNames) {
  write_file(work / "a.txt", "a");
  std::string a = (work / "a.txt").string();
  struct Case {
    std::string stored;
    std::string canvas_name;
    std::string content;  // compact form of idea.json's "content"
  } cases[] = {
      {"see " + a, "Canvas", "{\"text\":\"see attachments/ID_a.txt\"}"},
      {R"({"spaceName":"","text":"x"})", "", R"({"spaceName":"","text":"x"})"},
      {R"({"spaceName":5,"text":"x"})", "Canvas", R"({"spaceName":5,"text":"x"})"},
      {R"("just a string")", "Canvas", R"("just a string")"},
      {R"([1,2])", "Canvas", R"([1,2])"},
  };
  for (const Case& c : cases) {
    Idea idea = store_idea(c.stored, {{a, "file"}});
    // The path is shared by the cases, so from the second one on the export replaces an existing
    // file.
    std::filesystem::path archive = work / "forms.vsq";
    ASSERT_TRUE(write_vsq_archive(db, idea.id, archive.string()));
    EXPECT_EQ(Json::parse(entry_text(archive, "manifest.json"))["canvasName"], c.canvas_name) << c.stored;
    std::string expected = c.content;
    // The attachment's id is known only once the idea is stored, so the expected text has ID in
    // its place. Cases without it are compared unchanged.
    if (auto at = expected.find("ID"); at != std::string::npos) expected.replace(at, 2, idea.attachments[0].id);
    EXPECT_EQ(Json::parse(entry_text(archive, "idea.json"))["content"].dump(), expected) << c.stored;
  }
}

// An attachment that cannot be read does not fail the export. It gets no entry and no map row, its
// path in the content stays as it was, and a line on standard error names it.
TEST_F(VsqExportTest, UnreadableAttachmentIsSkipped) {
  write_file(work / "kept.txt", "kept");
  std::string kept = (work / "kept.txt").string(), gone = (work / "gone.png").string();
  Idea idea = store_idea(Json{{"text", gone + " " + kept}}.dump(), {{gone, "image"}, {kept, "file"}});
  std::filesystem::path archive = work / "skip.vsq";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(write_vsq_archive(db, idea.id, archive.string()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Skipping attachment " + gone + ": No such file or directory (os error 2)\n"));
  // Index 1, because the missing file was stored first.
  std::string z = "attachments/" + idea.attachments[1].id + "_kept.txt";
  EXPECT_THAT(entry_names(archive), ElementsAre(z, "manifest.json", "idea.json", "attachment-map.json"));
  EXPECT_EQ(Json::parse(entry_text(archive, "idea.json"))["content"]["text"], gone + " " + z);
  EXPECT_EQ(Json::parse(entry_text(archive, "attachment-map.json")).size(), 1u);
}

// Without attachments the three documents are still written, and the map is an empty array rather
// than left out.
TEST_F(VsqExportTest, EmptyIdeaGivesThreeEntries) {
  Idea idea = store_idea(R"({"text":"","isSpace":true})");
  std::filesystem::path archive = work / "empty.vsq";
  ASSERT_TRUE(write_vsq_archive(db, idea.id, archive.string()));
  EXPECT_THAT(entry_names(archive), ElementsAre("manifest.json", "idea.json", "attachment-map.json"));
  EXPECT_EQ(entry_text(archive, "attachment-map.json"), "[]");
}

// Random bytes don't shrink, so the first file of 60,000 bytes fits under the limit of 100,000 and
// the second, reaching 120,000, does not. The failure therefore comes in the middle of the
// archive, when part of it is already written.
TEST_F(VsqExportTest, FailedExportKeepsThePreviousFile) {
  write_file(work / "one.bin", random_bytes(60'000, 21));
  write_file(work / "two.bin", random_bytes(60'000, 22));
  Idea idea = store_idea(R"({"text":""})", {{(work / "one.bin").string(), "file"}, {(work / "two.bin").string(), "file"}});
  std::filesystem::create_directory(work / "out");
  std::filesystem::path archive = work / "out" / "canvas.vsq";
  write_file(archive, "the previous export");

  // Let the system refuse writes past 100 KB: the second attachment cannot be written.
  struct rlimit old_limit {};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  // By default SIGXFSZ ends the process. Once it is ignored, the write fails with an error code
  // that the export can report.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered; an unprivileged process could not raise the hard one again.
  small.rlim_cur = 100'000;
  setrlimit(RLIMIT_FSIZE, &small);
  Status status = write_vsq_archive(db, idea.id, archive.string());
  // Limit and handler are restored before any assertion, since a failed ASSERT returns at once and
  // would leave them in force for the rest of the process.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Zip write error: File too large (os error 27)");
  EXPECT_EQ(read_file(archive), "the previous export");
  // Just the previous file remains: the half-written one has been removed.
  EXPECT_EQ(folder_size(work / "out"), 1u);
  // The lock was released: the next export works and replaces the file.
  ASSERT_TRUE(write_vsq_archive(db, idea.id, archive.string()));
  EXPECT_EQ(run_program({"unzip", "-t", archive.string()}).exit_code, 0);
}

// The export is held in the middle of reading an attachment while another thread tries the
// database lock. If the lock were kept during file work, that attempt would have to wait for the
// export.
TEST_F(VsqExportTest, TheDatabaseIsFreeWhileTheFilesAreWritten) {
  // An attachment that is a pipe: the export waits in it until the test writes the file's bytes.
  std::filesystem::path pipe = work / "slow.bin";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Idea idea = store_idea(R"({"text":""})", {{pipe.string(), "file"}});
  std::filesystem::path archive = work / "canvas.vsq";
  // Runs on its own thread, because opening the pipe for reading blocks until a writer appears.
  auto exported = std::async(std::launch::async, [&] { return write_vsq_archive(db, idea.id, archive.string()); });

  int writer = open(pipe.c_str(), O_WRONLY);  // returns once the export has opened the pipe
  ASSERT_GE(writer, 0);
  // A second thread takes the lock, so a lock that is held shows up as a timeout below and not as
  // a hang of the test itself. The lock is given back at once, as the result is a temporary.
  auto locked = std::async(std::launch::async, [&] { return db.lock().has_value(); });
  bool free_meanwhile = locked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  ASSERT_EQ(write(writer, "late bytes", 10), 10);
  // Closing the only writer gives the export its end of file; without it the read would go on
  // waiting.
  close(writer);
  // Checked after the pipe is closed, so that a failed expectation still lets both threads finish.
  EXPECT_TRUE(free_meanwhile);
  EXPECT_TRUE(locked.get());
  ASSERT_TRUE(exported.get());
  EXPECT_THAT(entry_names(archive), testing::Contains(testing::EndsWith("_slow.bin")));
}
