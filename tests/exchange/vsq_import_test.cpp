/*
 * Drives whole imports of .vsq archives through a fixture and checks the returned idea, the files
 * on disk, the events sent and the cancellation set. An archive is a zip with a manifest, an idea,
 * an attachment map and the attachments. The expectations pin one path: planning from the map,
 * extraction in pieces to a staging folder inside the attachments folder, moves to final names,
 * then storing the idea with its paths rewritten. A hook that runs before each cancellation test
 * lets a case step in at a chosen point. Failure cases expect both the folder and the database to
 * be left as they were.
 */
#include "exchange/vsq_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include <signal.h>
#include <sys/resource.h>

#include "exchange/exchange_fixture.h"
#include "exchange/exchange_test_support.h"
#include "exchange/vsq_export.h"
#include "storage/file_names.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

Json content_of(const Idea& idea) { return Json::parse(idea.content); }

// Builds the text of attachment-map.json from pairs of zip path and file type. The order of the
// pairs matters, because tests index the imported attachments in map order.
std::string map_of(std::initializer_list<std::pair<std::string, std::string>> elements) {
  Json map = Json::array();
  // The inner braces are two pairs that each start with a string, so the JSON library makes them
  // one object and not an array of arrays.
  for (const auto& [zip_path, type] : elements) map.push_back({{"zipPath", zip_path}, {"fileType", type}});
  return map.dump();
}

// Wraps the text in the smallest idea these tests need, {"content":{"text":...}}. It carries no
// id, which an import accepts.
std::string idea_with_text(const std::string& text) { return Json{{"content", {{"text", text}}}}.dump(); }

}  // namespace

class VsqImportTest : public ExchangeTest {};

// Exports an idea and imports the archive into the same database, so original and copy can be
// compared. The path of "notes" is a prefix of the path of "notes.txt", and both stand in the
// text: replacing the shorter one first would damage the longer one.
TEST_F(VsqImportTest, RoundTripKeepsBytesAndRewritesPaths) {
  std::filesystem::path files = work / "files";
  std::string photo_bytes = random_bytes(150'000, 31);
  write_file(files / "photo.png", photo_bytes);
  write_file(files / "notes", "short");
  write_file(files / "notes.txt", "longer");
  std::string photo = (files / "photo.png").string(), notes = (files / "notes").string(),
              notes_txt = (files / "notes.txt").string();
  // browserTilesTrusted can survive this import because the text holds no browser tile. With a
  // tile in the text it would come back false, as the tests with tile markup expect.
  Json content = {{"text", "<img data-file-path=\"" + photo + "\"> " + notes_txt + " " + notes},
                  {"coverImage", photo},
                  {"isSpace", true},
                  {"spaceName", "Trip"},
                  {"browserTilesTrusted", true}};
  Idea original = store_idea(content.dump(), {{photo, "image"}, {notes, "file"}, {notes_txt, "file"}});
  std::filesystem::path archive = work / "trip.vsq";
  ASSERT_TRUE(write_vsq_archive(db, original.id, archive.string()));

  auto imported = import(archive);
  ASSERT_TRUE(imported) << imported.error();
  std::filesystem::path folder = attachments_dir();
  std::string new_photo = (folder / "photo.png").string(), new_notes = (folder / "notes").string(),
              new_notes_txt = (folder / "notes.txt").string();
  ASSERT_EQ(imported->attachments.size(), 3u);
  EXPECT_EQ(imported->attachments[0].file_path, new_photo);
  EXPECT_EQ(imported->attachments[0].file_type, "image");
  EXPECT_EQ(imported->attachments[2].file_path, new_notes_txt);
  EXPECT_EQ(read_file(new_photo), photo_bytes);
  EXPECT_EQ(read_file(new_notes_txt), "longer");
  // The import creates a new idea and does not overwrite the exported one, although both live in
  // the same database. It has no group because none was asked for.
  EXPECT_NE(imported->id, original.id);
  EXPECT_EQ(imported->group_id, std::nullopt);
  // Compared as text, so the order of the keys counts too. remoteImagesTrusted was not in the
  // original: the import adds it as false.
  EXPECT_EQ(imported->content,
            Json({{"browserTilesTrusted", true},
                  {"coverImage", new_photo},
                  {"isSpace", true},
                  {"remoteImagesTrusted", false},
                  {"spaceName", "Trip"},
                  {"text", "<img data-file-path=\"" + new_photo + "\"> " + new_notes_txt + " " + new_notes}})
                .dump());
  // The exact list also proves that no staging folder is left beside the three files.
  EXPECT_THAT(attachment_folder_names(), ElementsAre("notes", "notes.txt", "photo.png"));

  auto events = host.events_snapshot();
  ASSERT_FALSE(events.empty());
  // The last event is the progress event of the phase "complete", so idea_created is the one
  // before it. A listener therefore learns of the new idea before it hears that the import has
  // ended.
  EXPECT_EQ(events[events.size() - 2].name, "idea_created");
  EXPECT_EQ(events[events.size() - 2].payload, to_json(*imported));
  ASSERT_EQ(all_ideas().size(), 2u);
  EXPECT_EQ(all_ideas()[0].attachments.size(), 3u);
}

// Imports the same content from an archive made by the zip program and from archives written with
// six named compression methods. The attachments folder is not emptied between the cases, which
// the last expectation relies on.
TEST_F(VsqImportTest, ArchivesFromOtherToolsImport) {
  // 170,000 bytes span several 64 KiB pieces. The random part barely compresses and the run of one
  // letter compresses strongly, so a decoder meets both kinds of input.
  std::string big = random_bytes(120'000, 41) + std::string(50'000, 'z');
  std::string map = map_of({{"attachments/1a_big.bin", "file"}, {"attachments/2b_résumé.txt", "file"}});
  std::string idea = idea_with_text("attachments/1a_big.bin attachments/2b_résumé.txt");
  struct Case {
    std::string tool;
  } cases[] = {{"zip"}, {"stored"}, {"deflate"}, {"bzip2"}, {"lzma"}, {"xz"}, {"zstd"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    std::filesystem::path archive = work / (c.tool + ".vsq");
    if (c.tool == "zip") {
      std::filesystem::path tree = work / "tree";
      write_file(tree / "attachments" / "1a_big.bin", big);
      write_file(tree / "attachments" / "2b_résumé.txt", "cv");
      write_file(tree / "manifest.json", R"({"format":"vsq","version":1})");
      write_file(tree / "idea.json", idea);
      write_file(tree / "attachment-map.json", map);
      // Runs inside the tree with "." as the source, so that entry names start with "attachments/"
      // and not with the path of the work folder. The zip program must be installed, or the test
      // stops here.
      CommandOutput zipped = run_program({"zip", "-r", "-6", archive.string(), "."}, tree);
      ASSERT_EQ(zipped.exit_code, 0) << zipped.output;
    } else {
      write_hand_made_vsq(archive, {.attachments = {{"attachments/1a_big.bin", big, c.tool},
                                                    {"attachments/2b_résumé.txt", "cv", c.tool}},
                                    .idea = idea,
                                    .map = map,
                                    .method = c.tool});
    }
    auto imported = import(archive);
    ASSERT_TRUE(imported) << imported.error();
    ASSERT_EQ(imported->attachments.size(), 2u);
    EXPECT_EQ(read_file(imported->attachments[0].file_path), big);
    EXPECT_EQ(read_file(imported->attachments[1].file_path), "cv");
    EXPECT_EQ(content_of(*imported)["text"],
              imported->attachments[0].file_path + " " + imported->attachments[1].file_path);
  }
  // Seven imports store the same name in one folder. The first gets big.bin and the next six get
  // big (1).bin to big (6).bin, so the highest number shows that each import took a name of its
  // own.
  EXPECT_THAT(attachment_folder_names(), testing::Contains("big (6).bin"));
}

// Each row builds one faulty archive, or a sound one under faulty conditions, and names the error
// it must give. The loop then checks the same things for all rows: no idea, no file, no "complete"
// or idea_created event, and no import id left in the cancellation set.
TEST_F(VsqImportTest, FailuresLeaveNothingBehind) {
  using Make = std::function<void(const std::filesystem::path&)>;
  // Copies the archive description into the returned function. The description is a temporary of
  // the table row, so a reference to it would dangle by the time the loop calls make.
  auto hand_made = [](HandMadeVsq vsq) -> Make { return [vsq](const auto& path) { write_hand_made_vsq(path, vsq); }; };
  std::string data = random_bytes(100'000, 51);
  // Stored without compression, so a byte of the data sits at a predictable offset in the archive.
  // The rows that patch archive bytes by position depend on this entry being the first one.
  PyZipEntry attachment{"attachments/1_a.bin", data, "stored"};
  std::string one_map = map_of({{"attachments/1_a.bin", "file"}});
  // Two rows, "unknown group" and "no disk space", have sound archives and get their fault from
  // the loop, which recognises them by name. Renaming one of them without changing the loop would
  // turn it into a successful import. The octal numbers in the entry rows are Unix modes: 040755
  // marks a folder and 0120777 a symbolic link.
  struct Case {
    std::string name;
    Make make;
    std::string error;  // a prefix when it ends in "…"
  } cases[] = {
      {"no file", [](const auto&) {}, "Failed to open file: No such file or directory (os error 2)"},
      {"not a zip", [](const auto& p) { write_file(p, "plain text"); }, "Invalid .vsq file: …"},
      {"deflate64",
       [&](const auto& p) {
         write_hand_made_vsq(p, {.attachments = {attachment}, .map = one_map, .method = "stored"});
         std::string bytes = read_file(p);
         // A zip states the compression method twice: at offset 8 of the local header and at
         // offset 10 of the central directory record, which starts with PK 01 02. Both are set to
         // 9, the number of Deflate64, so that the two copies agree and the method itself is what
         // gets refused.
         bytes[8] = 9;
         bytes[bytes.find("PK\x01\x02") + 10] = 9;
         write_file(p, bytes);
       },
       "Invalid .vsq file: entry \"attachments/1_a.bin\" uses the compression method \"deflation-64-bit\", which is "
       "not supported"},
      {"no manifest", hand_made({.manifest = ""}), "Missing manifest.json in .vsq file"},
      {"manifest not UTF-8", hand_made({.manifest = "{\"format\":\"vsq\xFF\"}"}),
       "Read error: stream did not contain valid UTF-8"},
      {"manifest too large", hand_made({.manifest = R"({"format":"vsq"})" + std::string(1 << 20, ' ')}),
       "Read error: manifest.json is larger than the limit of 1048576 bytes"},
      {"manifest not JSON", hand_made({.manifest = "{format"}), "Invalid manifest: …"},
      {"manifest too deep", hand_made({.manifest = std::string(200, '[') + std::string(200, ']')}),
       "Invalid manifest: nesting deeper than 128 levels"},
      {"format in capitals", hand_made({.manifest = R"({"format":"VSQ","version":1})"}), "Not a valid .vsq file"},
      {"no format", hand_made({.manifest = R"({"version":1})"}), "Not a valid .vsq file"},
      {"manifest array", hand_made({.manifest = R"(["vsq"])"}), "Not a valid .vsq file"},
      {"no map", hand_made({.map = ""}), "Missing attachment-map.json"},
      {"map object", hand_made({.map = R"({"zipPath":"attachments/a"})"}),
       "Invalid attachment map: invalid type: map, expected a sequence"},
      {"no idea", hand_made({.idea = ""}), "Missing idea.json"},
      {"idea not JSON", hand_made({.idea = "{"}), "Invalid idea data: …"},
      {"parent component", hand_made({.attachments = {attachment}, .map = map_of({{"attachments/../ideas.db", "file"}})}),
       "Invalid attachment path in .vsq file"},
      {"outside attachments", hand_made({.map = map_of({{"other/a.png", "image"}})}),
       "Invalid attachment path in .vsq file"},
      {"absolute", hand_made({.map = map_of({{"/attachments/a.png", "image"}})}), "Invalid attachment path in .vsq file"},
      {"backslash parent", hand_made({.map = map_of({{"attachments\\..\\..\\x", "file"}})}),
       "Invalid attachment path in .vsq file"},
      {"folder entry",
       hand_made({.attachments = {{"attachments/sub/", "", "stored", 040755}}, .map = map_of({{"attachments/sub/", "file"}})}),
       "Invalid attachment entry in .vsq file"},
      {"link entry",
       hand_made({.attachments = {{"attachments/1_link", "../../ideas.db", "stored", 0120777}},
                  .map = map_of({{"attachments/1_link", "file"}})}),
       "Invalid attachment entry in .vsq file"},
      {"bad CRC",
       [&](const auto& p) {
         write_hand_made_vsq(p, {.attachments = {attachment}, .map = one_map});
         // The local header has 30 fixed bytes followed by the name, so this changes byte 70,000
         // of the data. That lies in the second 64 KiB piece, so the first piece has already been
         // read when the damage is met, and the partly extracted file has to be removed.
         flip_byte(p, 30 + attachment.name.size() + 70'000);
       },
       "Failed to extract attachments/1_a.bin: Failed to read attachments/1_a.bin: …"},
      {"inflates past its size",
       [&](const auto& p) {
         write_hand_made_vsq(p, {.attachments = {{"attachments/1_a.bin", std::string(300'000, 'x')}}, .map = one_map});
         std::string bytes = read_file(p);
         // Overwrites the uncompressed size, at offset 22 of the local header and offset 24 of the
         // central record, with the little-endian bytes 00 00 01 00, which is 65,536. The data
         // still inflates to 300,000 bytes, so the import must stop when an entry yields more than
         // it declared.
         for (size_t at : {size_t(22), bytes.find("PK\x01\x02") + 24}) bytes.replace(at, 4, std::string("\x00\x00\x01\x00", 4));
         write_file(p, bytes);
       },
       "Attachment size changed during .vsq import."},
      {"entry named too often",
       [&](const auto& p) {
         Json map = Json::array();
         // Nine elements name one entry, five with a slash and four with a backslash. Neither
         // spelling exceeds the limit of 8 alone, so the error appears only if both are counted as
         // the same attachment.
         for (int i = 0; i < 9; ++i) map.push_back({{"zipPath", i % 2 ? "attachments\\1_a.bin" : "attachments/1_a.bin"}});
         write_hand_made_vsq(p, {.attachments = {attachment}, .map = map.dump()});
       },
       "Invalid attachment map: an attachment is named more than 8 times"},
      {"unknown group", hand_made({.attachments = {attachment}, .map = one_map}), "FOREIGN KEY constraint failed"},
      {"no disk space", hand_made({.attachments = {attachment}, .map = one_map}),
       "Not enough disk space to import this .vsq file. Need at least 16877216 bytes available."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the events of the case before, so that the phases read below belong to this import
    // alone.
    host.take_events();
    std::filesystem::path archive = work / "case.vsq";
    // The cases share one path. Without the removal, a case that writes no archive would import
    // the one left by its predecessor.
    std::filesystem::remove(archive);
    c.make(archive);
    // An import needs the size of its attachments plus a margin of 16,777,216 bytes. Here that is
    // 100,000 + 16,777,216 = 16,877,216, and the case offers one byte less. The other cases reset
    // the override, so it cannot leak into them.
    free_space.bytes = c.name == "no disk space" ? std::optional<uint64_t>(16'877'215) : std::nullopt;
    // The group is only found to be missing when the database rejects the new row. By then the
    // attachment has been extracted, so this case also covers the cleanup after a late failure.
    auto group = c.name == "unknown group" ? std::optional<std::string>("no-such-group") : std::nullopt;
    auto imported = import(archive, group);
    ASSERT_FALSE(imported);
    // The ellipsis takes three bytes in UTF-8, so three bytes are cut off to get the prefix. These
    // messages end in wording that comes from a library, which the test leaves open.
    if (c.error.ends_with("…")) EXPECT_THAT(imported.error(), StartsWith(c.error.substr(0, c.error.size() - 3)));
    else EXPECT_EQ(imported.error(), c.error);
    EXPECT_THAT(all_ideas(), IsEmpty());
    EXPECT_THAT(attachment_folder_names(), IsEmpty());
    std::vector<std::string> phases = progress_phases();
    ASSERT_FALSE(phases.empty());
    // The phase "starting" is announced before the archive is opened, since even the case with no
    // file reports it.
    EXPECT_EQ(phases.front(), "starting");
    EXPECT_THAT(phases, testing::Not(testing::Contains("complete")));
    for (const auto& event : host.events_snapshot()) EXPECT_NE(event.name, "idea_created");
    EXPECT_THAT(cancelled.with([](auto& set) { return set.size(); }).value(), 0u);
  }
}

// Mixes unusable map elements with usable ones. A path that is not text, missing or empty, and an
// element that is not an object, are passed over silently. A well-formed path without an entry is
// passed over with a message, and a missing or unusable file type becomes "file".
TEST_F(VsqImportTest, MapElementsAndContentRules) {
  // Names the same entry three times, to show that each occurrence is rewritten. The class name
  // marks a browser tile, which makes the import withdraw browserTilesTrusted.
  std::string marker_text = "<div class=\"browser-structure\">attachments/1_p.png attachments/1_p.png attachments/1_p.png";
  HandMadeVsq vsq{
      .attachments = {{"attachments/1_p.png", "png"}, {"attachments/3_c.txt", "c"}, {"attachments/4_d.txt", "d"}},
      .idea = Json{{"content", {{"text", marker_text}, {"coverImage", "attachments\\1_p.png"}, {"browserTilesTrusted", true}}}}.dump(),
      .map = R"([{"zipPath":5},{"fileType":"image"},{"zipPath":""},"text",
                 {"zipPath":"attachments/1_p.png","fileType":"image"},
                 {"zipPath":"attachments/2_missing.png"},
                 {"zipPath":"attachments/3_c.txt","fileType":7},
                 {"zipPath":"attachments/4_d.txt","fileType":")" + std::string(100'000, 't') + R"("}])"};
  write_hand_made_vsq(work / "rules.vsq", vsq);
  bool looked = false;
  before_cancel_test = [&](ImportCheckpoint point) {
    // The staging names number only the planned elements.
    if (point == ImportCheckpoint::move && !std::exchange(looked, true)) {
      std::vector<std::string> staged;
      for (const auto& folder : std::filesystem::directory_iterator(attachments_dir()))
        for (const auto& file : std::filesystem::directory_iterator(folder)) staged.push_back(file.path().filename());
      // Directory iteration has no defined order, so the names are sorted before they are
      // compared.
      std::sort(staged.begin(), staged.end());
      EXPECT_THAT(staged, ElementsAre("0-p.png", "1-c.txt", "2-d.txt"));
    }
  };
  testing::internal::CaptureStderr();
  auto imported = import(work / "rules.vsq");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(imported) << imported.error();
  // Exact equality shows that the four malformed elements before this one produced no message of
  // their own.
  EXPECT_EQ(err, "Skipping missing attachment attachments/2_missing.png: file not found in archive\n");
  ASSERT_EQ(imported->attachments.size(), 3u);
  EXPECT_EQ(imported->attachments[0].file_type, "image");
  EXPECT_EQ(imported->attachments[1].file_type, "file");
  EXPECT_EQ(imported->attachments[2].file_type, "file");  // a text far too long for a type is none
  Json content = content_of(*imported);
  std::string p = imported->attachments[0].file_path;
  EXPECT_EQ(content["text"], "<div class=\"browser-structure\">" + p + " " + p + " " + p);
  EXPECT_EQ(content["coverImage"], "attachments\\1_p.png");  // only an exact match is rewritten
  EXPECT_EQ(content["browserTilesTrusted"], false);
  EXPECT_EQ(content["remoteImagesTrusted"], false);
}

// The stored canvas says what the page grants a tile of a file: no local access, even before its first save.
TEST_F(VsqImportTest, StoresTheTilesOfAnImportWithoutLocalAccess) {
  // Local access is granted in three places: in JSON inside the initial state attribute, in an
  // attribute of its own, and in JSON inside the locked app attribute. The import turns the JSON
  // values to false and drops the separate attribute, leaving the space in front of it. The rest
  // of the markup, including the attribute in capitals, must come through unchanged.
  const std::string tiles =
      R"(<div class="inserted-structure browser-structure" data-resource-initial-state="{&quot;kind&quot;:&quot;browser&quot;,&quot;allowLocal&quot;:true}">)"
      R"(<div class="structure-browser" DATA-BROWSER-TABS="[]" data-browser-allow-local="true"></div></div>)"
      R"(<div class="inserted-structure browser-structure"><div class="structure-browser" )"
      R"(data-browser-locked-app="{&quot;platformId&quot;:&quot;custom-x&quot;,&quot;allowLocal&quot;:true}"></div></div>)";
  HandMadeVsq vsq{.idea = Json{{"content", {{"text", tiles}, {"browserTilesTrusted", true}}}}.dump()};
  write_hand_made_vsq(work / "tiles.vsq", vsq);
  auto imported = import(work / "tiles.vsq");
  ASSERT_TRUE(imported) << imported.error();
  Json content = content_of(*imported);
  EXPECT_EQ(content["browserTilesTrusted"], false);
  EXPECT_EQ(content["text"],
            R"(<div class="inserted-structure browser-structure" data-resource-initial-state="{&quot;kind&quot;:&quot;browser&quot;,&quot;allowLocal&quot;:false}">)"
            R"(<div class="structure-browser" DATA-BROWSER-TABS="[]" ></div></div>)"
            R"(<div class="inserted-structure browser-structure"><div class="structure-browser" )"
            R"(data-browser-locked-app="{&quot;platformId&quot;:&quot;custom-x&quot;,&quot;allowLocal&quot;:false}"></div></div>)");
}

// Shows how an idea of any shape becomes a content object. A missing content, or an idea that is
// no object, gives an empty text, while a null content gives no text at all. A string becomes the
// text, and an array becomes the text of its compact JSON with sorted keys. An object is kept,
// with keys sorted at each depth and 1e2 written as 100.0.
TEST_F(VsqImportTest, ContentWithoutObjectShape) {
  struct Case {
    std::string idea;
    std::string content;
  } cases[] = {
      {R"({"id":"x"})", R"({"remoteImagesTrusted":false,"text":""})"},
      {R"({"content":null})", R"({"remoteImagesTrusted":false})"},
      {R"([1,2])", R"({"remoteImagesTrusted":false,"text":""})"},
      {R"({"content":"a note"})", R"({"remoteImagesTrusted":false,"text":"a note"})"},
      {R"({"content":[1,{"b":2,"a":1}]})", R"({"remoteImagesTrusted":false,"text":"[1,{\"a\":1,\"b\":2}]"})"},
      {R"({"content":{"text":"x","browserTilesTrusted":true,"n":1e2,"z":{"b":1,"a":2}}})",
       R"({"browserTilesTrusted":true,"n":100.0,"remoteImagesTrusted":false,"text":"x","z":{"a":2,"b":1}})"},
  };
  for (const Case& c : cases) {
    write_hand_made_vsq(work / "c.vsq", {.idea = c.idea});
    auto imported = import(work / "c.vsq");
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->content, c.content) << c.idea;
  }
}

// With nothing to extract, the import still passes through its four phases, each with zero counts
// and no current file. The id is handed back with its spaces, so a caller can match events by
// exact comparison.
TEST_F(VsqImportTest, EmptyMapSendsFourEventsOfZero) {
  write_hand_made_vsq(work / "e.vsq", {});
  // Zero attachment bytes plus the margin make 16,777,216, so having exactly the needed space is
  // enough.
  free_space.bytes = 16'777'216;  // exactly the margin
  auto imported = import(work / "e.vsq", std::nullopt, std::string("  spaced id "));
  ASSERT_TRUE(imported) << imported.error();
  std::vector<std::string> payloads;
  for (const auto& event : host.events_snapshot())
    if (event.name == "vsq-import-progress") payloads.push_back(event.payload.dump());
  auto payload = [](const char* phase) {
    // The doubled braces are literal braces to the formatter. Comparing the dumped text also fixes
    // the order of the keys, which is not alphabetical.
    return fmt::format(R"({{"importId":"spaced id","phase":"{}","completedBytes":0,"totalBytes":0,"currentFile":null}})", phase);
  };
  EXPECT_THAT(payloads, ElementsAre(payload("starting"), payload("extracting"), payload("finalizing"), payload("complete")));
}

TEST_F(VsqImportTest, ProgressCountsEveryPiece) {
  std::string a = random_bytes(100'000, 61), b = random_bytes(10, 62);
  write_hand_made_vsq(work / "p.vsq", {.attachments = {{"attachments/1_a.bin", a}, {"attachments/2_b.bin", b}},
                                       .map = map_of({{"attachments/1_a.bin", "file"}, {"attachments/2_b.bin", "file"}})});
  ASSERT_TRUE(import(work / "p.vsq"));
  // The phase "extracting" is sent once without a file, then once for each piece. The first entry
  // has 100,000 bytes and needs two pieces of at most 65,536, while the second fits into one.
  EXPECT_THAT(progress_phases(), ElementsAre("starting", "extracting", "extracting attachments/1_a.bin",
                                             "extracting attachments/1_a.bin", "extracting attachments/2_b.bin",
                                             "finalizing", "complete"));
  std::vector<std::pair<uint64_t, uint64_t>> counts;
  for (const auto& event : host.events_snapshot())
    if (event.name == "vsq-import-progress") counts.emplace_back(event.payload["completedBytes"], event.payload["totalBytes"]);
  using C = std::pair<uint64_t, uint64_t>;
  // The total is 100,000 + 10 = 100,010 from the first "extracting" event on, and 0 before that
  // because the archive has not been planned yet. The count runs across entries: 65,536, then
  // 100,000 at the end of the first entry, then 100,010.
  EXPECT_THAT(counts, ElementsAre(C{0, 0}, C{0, 100'010}, C{65'536, 100'010}, C{100'000, 100'010},
                                  C{100'010, 100'010}, C{100'010, 100'010}, C{100'010, 100'010}));
}

TEST_F(VsqImportTest, PiecesAreAnnouncedAFewTimesASecondAndTheLastAlways) {
  // 41 pieces of up to 64 KiB in two entries, each written 100 ms after the one before.
  std::string a = random_bytes(20 * 65'536, 63), b = random_bytes(21 * 65'536 - 5, 64);
  write_hand_made_vsq(work / "big.vsq", {.attachments = {{"attachments/1_a.bin", a}, {"attachments/2_b.bin", b}},
                                         .map = map_of({{"attachments/1_a.bin", "file"}, {"attachments/2_b.bin", "file"}})});
  auto now = std::chrono::steady_clock::time_point();
  // Each reading of the clock moves it on by 100 ms, so the test needs no waiting and gives the
  // same result on any machine.
  clock = [&] { return now += std::chrono::milliseconds(100); };
  // At 100 ms a piece, 200 ms after an event is too early and 300 ms is late enough, so the pieces
  // announced are 1, 4, 7 and so on up to 40. That makes 14 events, and piece 41 is the fifteenth.
  progress_interval = std::chrono::milliseconds(250);
  ASSERT_TRUE(import(work / "big.vsq"));
  std::vector<uint64_t> pieces;
  for (const auto& event : host.events_snapshot())
    if (event.payload.contains("currentFile") && event.payload.at("currentFile").is_string())
      pieces.push_back(event.payload["completedBytes"]);
  // One event for every third piece, and the last piece's before "finalizing".
  ASSERT_EQ(pieces.size(), 15u);
  EXPECT_EQ(pieces.front(), 65'536u);
  EXPECT_EQ(pieces[1], 4 * 65'536u);
  EXPECT_EQ(pieces.back(), a.size() + b.size());
  std::vector<std::string> phases = progress_phases();
  EXPECT_EQ(phases[phases.size() - 3], "extracting attachments/2_b.bin");
  EXPECT_EQ(phases[phases.size() - 2], "finalizing");
}

// Cancels one import at each kind of checkpoint and expects the same clean end. The archive has
// two entries, so that planning, extraction and moving can also be interrupted between the first
// and the second.
TEST_F(VsqImportTest, CancelAtEveryCheckPoint) {
  std::string a = random_bytes(100'000, 71);
  HandMadeVsq vsq{.attachments = {{"attachments/1_a.bin", a}, {"attachments/2_b.bin", "b"}},
                  .map = map_of({{"attachments/1_a.bin", "file"}, {"attachments/2_b.bin", "file"}})};
  write_hand_made_vsq(work / "x.vsq", vsq);
  // The event counts follow from the order of the work: "starting" makes 1, "extracting" 2, the
  // two pieces of the first entry 3 and 4, and the single piece of the second 5. Both move rows
  // still have 5, because "finalizing" is sent only after the moves. Cancelling before the second
  // move means that the first file has already left staging and must be taken back.
  struct Case {
    ImportCheckpoint point;
    int occurrence;  // cancel just before this test of that point (1 = the first)
    std::string error;
    size_t events;   // progress events sent before the end
  } cases[] = {
      {ImportCheckpoint::start, 1, "Import cancelled.", 0},
      {ImportCheckpoint::planning, 1, "Import cancelled.", 1},
      {ImportCheckpoint::planning, 2, "Import cancelled.", 1},
      {ImportCheckpoint::entry, 1, "Import cancelled.", 2},
      {ImportCheckpoint::piece, 2, "Failed to extract attachments/1_a.bin: Import cancelled.", 3},
      {ImportCheckpoint::entry, 2, "Import cancelled.", 4},
      {ImportCheckpoint::move, 1, "Import cancelled.", 5},
      {ImportCheckpoint::move, 2, "Import cancelled.", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("point {} #{}", static_cast<int>(c.point), c.occurrence));
    host.take_events();
    int seen = 0;
    // The hook runs just before the import looks at the cancellation set, so the mark made here is
    // seen by that very test. It refers to locals of this loop pass, and the next pass replaces
    // it.
    before_cancel_test = [&](ImportCheckpoint point) {
      if (point == c.point && ++seen == c.occurrence) {
        ASSERT_TRUE(cancel_vsq_import(cancelled, "import-1"));
      }
    };
    auto imported = import(work / "x.vsq");
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), c.error);
    EXPECT_EQ(progress_phases().size(), c.events);
    EXPECT_THAT(attachment_folder_names(), IsEmpty());
    EXPECT_THAT(all_ideas(), IsEmpty());
    EXPECT_TRUE(check_import_cancelled(cancelled, "import-1"));  // the end of the import freed the id
  }
}

// A host that cancels the import it is hearing from as soon as that import announces "finalizing".
// The request thus arrives at a fixed moment, from inside the import's own call, without a second
// thread.
class CancellingHost : public FakeHost {
 public:
  void emit(std::string_view event, const Json& payload) override {
    FakeHost::emit(event, payload);
    // The type is tested first because asking a JSON value that is not an object for a key with a
    // default throws.
    if (payload.is_object() && payload.value("phase", "") == "finalizing" && cancelled)
      (void)cancel_vsq_import(*cancelled, payload["importId"].get<std::string>());
  }
  // Not owned. The set must outlive the host, and with null the host only records events.
  CancelledImports* cancelled = nullptr;
};

// Once "finalizing" is announced the import no longer heeds a cancellation: it stores the idea and
// reports "complete".
TEST_F(VsqImportTest, CancelDuringStoringHasNoEffect) {
  write_hand_made_vsq(work / "late.vsq", {.attachments = {{"attachments/1_a.txt", "a"}},
                                          .map = map_of({{"attachments/1_a.txt", "file"}})});
  CancellingHost late_host;
  late_host.cancelled = &cancelled;
  // Built by hand because the imports of the other tests report to the fixture's own host, while
  // this one needs the host that cancels.
  ImportContext context{late_host, db, cancelled, free_space};
  auto imported = import_vsq_archive(context, {(work / "late.vsq").string(), std::nullopt, std::string("late")});
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(late_host.events_snapshot().back().payload["phase"], "complete");
  // The mark set during "finalizing" must not outlive the import, or a later import with the same
  // id would be cancelled at its start.
  EXPECT_TRUE(check_import_cancelled(cancelled, "late"));
}

TEST_F(VsqImportTest, NamesAreNeverShared) {
  write_file(attachments_dir() / "photo.png", "someone else's photo");
  write_hand_made_vsq(work / "dup.vsq",
                      {.attachments = {{"attachments/1_photo.png", "one"}, {"attachments/2_photo.png", "two"},
                                       {"attachments/3_photo.png", "three"}},
                       .idea = idea_with_text("attachments/1_photo.png|attachments/2_photo.png|attachments/3_photo.png"),
                       .map = map_of({{"attachments/1_photo.png", "image"},
                                      {"attachments/2_photo.png", "image"},
                                      {"attachments/3_photo.png", "image"}})});
  // Another writer takes a name between the planning and the moves.
  before_cancel_test = [&](ImportCheckpoint point) {
    // The name is free before the first move only, so the file is written once. From then on the
    // check finds it, and the later calls do nothing.
    if (point == ImportCheckpoint::move && !std::filesystem::exists(attachments_dir() / "photo (2).png"))
      write_file(attachments_dir() / "photo (2).png", "written meanwhile");
  };
  auto imported = import(work / "dup.vsq");
  ASSERT_TRUE(imported) << imported.error();
  std::filesystem::path folder = attachments_dir();
  std::vector<std::string> paths;
  for (const Attachment& a : imported->attachments) paths.push_back(a.file_path);
  // Planned as (1), (2) and (3); the second is named again once (2) turns out to be taken.
  EXPECT_THAT(paths, ElementsAre((folder / "photo (1).png").string(), (folder / "photo (4).png").string(),
                                 (folder / "photo (3).png").string()));
  EXPECT_EQ(read_file(folder / "photo.png"), "someone else's photo");
  EXPECT_EQ(read_file(folder / "photo (2).png"), "written meanwhile");
  EXPECT_EQ(read_file(paths[0]), "one");
  EXPECT_EQ(read_file(paths[1]), "two");
  EXPECT_EQ(read_file(paths[2]), "three");
  // The text holds photo (4).png and not the planned photo (2).png, so paths have to be rewritten
  // with the names settled by the moves.
  EXPECT_EQ(content_of(*imported)["text"], paths[0] + "|" + paths[1] + "|" + paths[2]);
}

// The first archive is refused although its path would still end up below attachments/ once the
// dots are resolved: a parent component is enough to reject it. The second uses the same entries
// without that component.
TEST_F(VsqImportTest, NoEntryWritesOutsideTheAttachmentsFolder) {
  std::filesystem::path outside = work / "outside";
  std::filesystem::create_directory(outside);
  // Nested and dotted names that pass the path rule are stored flat under their cleaned last component.
  write_hand_made_vsq(work / "slip.vsq",
                      {.attachments = {{"attachments/a/b/../../c/1_evil.sh", "#!/bin/sh"},
                                       {"attachments/./2_..", "dots"},
                                       {"attachments/3_" + std::string(300, 'n') + ".txt", "long"}},
                       .map = map_of({{"attachments/a/b/../../c/1_evil.sh", "file"}})});
  EXPECT_EQ(import(work / "slip.vsq").error(), "Invalid attachment path in .vsq file");
  write_hand_made_vsq(work / "flat.vsq",
                      {.attachments = {{"attachments/a/b/c/1_evil.sh", "#!/bin/sh"},
                                       {"attachments/./2_..", "dots"},
                                       {"attachments/3_" + std::string(300, 'n') + ".txt", "long"}},
                       .map = map_of({{"attachments/a/b/c/1_evil.sh", "file"},
                                      {"attachments/./2_..", "file"},
                                      {"attachments/3_" + std::string(300, 'n') + ".txt", "file"}})});
  auto imported = import(work / "flat.vsq");
  ASSERT_TRUE(imported) << imported.error();
  // The part up to the first underscore is dropped and the rest is cleaned. What remains of "2_.."
  // is "..", which becomes "file", and a stem of 300 letters is cut to 120 with its extension
  // kept.
  EXPECT_THAT(attachment_folder_names(), ElementsAre("evil.sh", "file", std::string(120, 'n') + ".txt"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 0);
}

// Makes the import fail through the system at three stages: creating the staging folder, writing
// an entry and storing the idea. The poisoned lock comes last because the database cannot be used
// after it.
TEST_F(VsqImportTest, SystemFailuresAreReportedAndCleanedUp) {
  std::string data = random_bytes(200'000, 81);
  write_hand_made_vsq(work / "s.vsq", {.attachments = {{"attachments/1_a.bin", data, "stored"}},
                                       .map = map_of({{"attachments/1_a.bin", "file"}})});

  // The attachments folder's place is taken by a file: no staging folder can be made.
  write_file(attachments_dir(), "not a folder");
  EXPECT_EQ(import(work / "s.vsq").error(), "Failed to prepare import staging: Not a directory (os error 20)");
  // Clears the place again so that the next import can create its folder and get as far as
  // writing.
  std::filesystem::remove(attachments_dir());

  // Writes past 100 KB fail: the staging file cannot take the entry.
  struct rlimit old_limit {};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with the "File too large"
  // error that the import has to report.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Lowers only the soft limit and keeps the hard one, so an unprivileged process may raise it
  // again. 100,000 is half of the entry's 200,000 bytes.
  small.rlim_cur = 100'000;
  setrlimit(RLIMIT_FSIZE, &small);
  auto too_large = import(work / "s.vsq");
  // The limit holds for the whole process, so it is restored before the first assertion, which
  // could otherwise leave the test early with the limit still in force.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(too_large);
  EXPECT_THAT(too_large.error(), StartsWith("Failed to extract attachments/1_a.bin: Failed to write "));
  EXPECT_THAT(too_large.error(), HasSubstr("/.import-"));
  EXPECT_THAT(too_large.error(), testing::EndsWith("/0-a.bin: File too large (os error 27)"));
  EXPECT_THAT(attachment_folder_names(), IsEmpty());

  // An unusable database lock fails the import after the moves, which are undone.
  db.lock()->poison();
  EXPECT_EQ(import(work / "s.vsq").error(), poisoned_lock_text);
  EXPECT_THAT(attachment_folder_names(), IsEmpty());
  // The two imports before this one stopped earlier, so this phase comes from the last one and
  // shows that it got past its moves.
  EXPECT_THAT(progress_phases(), testing::Contains("finalizing"));
}
