// Small tables: shortcut names, upload checks, site permissions, download names and the tile shape.
#include <gtest/gtest.h>

#include <filesystem>

#include "browser/accelerator_keys.h"
#include "core/download_names.h"
#include "browser/file_upload.h"
#include "browser/permission_store.h"
#include "core/tile_region.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// F12 is taken with or without modifiers, while the other keys depend on them: Ctrl+Shift+N is a
// shortcut, but Ctrl+N stays with the page. Numpad keys report the name of the main key, so
// numpad0 gives "Ctrl+0".
TEST(AcceleratorKeys, RecognisesTheTileShortcutsOnly) {
  using K = TileKey;
  struct Case {
    TileKey key;
    bool ctrl, shift;
    const char* name;  // nullptr: left to the page
  } cases[] = {
      {K::f12, false, false, "F12"},   {K::f12, true, true, "F12"},          {K::tab, true, false, "Ctrl+Tab"},
      {K::tab, true, true, "Ctrl+Shift+Tab"}, {K::n, true, true, "Ctrl+Shift+N"}, {K::n, true, false, nullptr},
      {K::del, true, true, "Ctrl+Shift+Del"}, {K::del, true, false, nullptr},    {K::numpad0, true, false, "Ctrl+0"},
      {K::digit0, true, true, nullptr}, {K::plus, true, false, "Ctrl+Plus"},    {K::numpad_minus, true, false, "Ctrl+Minus"},
      {K::t, true, false, "Ctrl+T"},   {K::t, true, true, nullptr},          {K::r, true, true, nullptr},
      {K::s, true, false, "Ctrl+S"},   {K::t, false, false, nullptr},        {K::other, true, false, nullptr},
  };
  for (const Case& c : cases) {
    auto name = accelerator_name(c.key, c.ctrl, c.shift);
    // A missing name becomes "-" on both sides, since a std::string must not be built from a null
    // pointer.
    EXPECT_EQ(name ? std::string(*name) : std::string("-"), c.name ? c.name : "-") << static_cast<int>(c.key);
  }
}

// Length is counted after trimming: 512 letters between spaces pass, 513 fail. The literals are
// JSON strings, so quotes, backslashes and control characters are escaped while é stays as it is;
// a lone 0xff byte is not UTF-8 and is refused.
TEST(FileUpload, SelectorsAreCheckedAndWrittenAsLiterals) {
  EXPECT_EQ(check_upload_selector("   ").error(), "Upload selector is required.");
  EXPECT_TRUE(check_upload_selector("  " + std::string(512, 'a') + " "));
  EXPECT_EQ(check_upload_selector(std::string(513, 'a')).error(), "Upload selector is invalid.");
  // The length 3 keeps the embedded zero byte, at which a plain literal would be cut off.
  EXPECT_EQ(check_upload_selector(std::string("a\0b", 3)).error(), "Upload selector is invalid.");
  EXPECT_EQ(*upload_selector_literal(R"(input[type="file"])"), R"("input[type=\"file\"]")");
  EXPECT_EQ(*upload_selector_literal("a\\b\n\t\x01é"), "\"a\\\\b\\n\\t\\u0001é\"");
  EXPECT_EQ(upload_selector_literal("\xff").error(), "Upload selector is invalid.");
  // The script takes its argument in unchanged, so the selector has to be a quoted literal
  // already, as upload_selector_literal() returns it.
  EXPECT_EQ(build_file_input_script("\"#f\""),
            "(() => { const el = document.querySelector(\"#f\"); return el instanceof HTMLInputElement && "
            "el.type === 'file' ? el : null; })()");
}

TEST(FileUpload, ChosenFilesMustBeLocalPlainFiles) {
  TempDir dir;
  write_file(dir / "a.txt", "a");
  fs::create_symlink(dir / "a.txt", dir / "link.txt");
  fs::create_directory(dir / "folder");
  // The check returns the canonical path, which differs from the given one when the temporary
  // folder itself lies behind a symlink.
  const std::string a = fs::canonical(dir / "a.txt").string();
  EXPECT_EQ(*check_upload_file((dir / "a.txt").string()), a);
  // The absolute path adds a third slash, so the URL names no host. In the next case "server" is
  // the host, and the path is refused.
  EXPECT_EQ(*check_upload_file("file://" + (dir / "a.txt").string()), a);
  EXPECT_EQ(check_upload_file("file://server/share/a.txt").error(), "Selected upload file path is invalid.");
  EXPECT_EQ(check_upload_file((dir / "missing").string()).error(), "Selected upload file is not available.");
  EXPECT_EQ(check_upload_file((dir / "link.txt").string()).error(), "Symlink upload files are not allowed.");
  EXPECT_EQ(check_upload_file((dir / "folder").string()).error(), "Selected upload path must be a file.");
  // Replaces the file system query with one that calls every path a network path, so the test
  // needs no real mount.
  UploadFileSystem network{[](const fs::path&) { return true; }};
  EXPECT_EQ(check_upload_file((dir / "a.txt").string(), network).error(), "Network file uploads are not allowed.");
  EXPECT_FALSE(detail::on_network_file_system(dir.path()));
}

// Having an objectId is not enough: the error reply carries "e1" and is still refused. The replies
// in the loop end in the no-match text, while text that is not JSON gives an inspection error.
TEST(FileUpload, OnlyARealInputHandleIsTaken) {
  EXPECT_EQ(*upload_input_object_id(R"({"result":{"type":"object","subtype":"node","objectId":"h1"}})"), "h1");
  for (const char* reply : {R"({"result":{"type":"object","subtype":"null","value":null}})",
                            R"({"result":{"type":"object","subtype":"error","objectId":"e1"},"exceptionDetails":{}})",
                            R"({"result":{"type":"object","objectId":""}})", R"({"error":{"code":1,"message":"x"}})", "{}"})
    EXPECT_EQ(upload_input_object_id(reply).error(), upload_no_match_text) << reply;
  EXPECT_EQ(upload_input_object_id("not json").error(), "Failed to inspect upload input.");
  EXPECT_TRUE(devtools_reply_status("{}"));
  EXPECT_EQ(devtools_reply_status(R"({"error":{"code":-32000,"message":"No such handle"}})").error(), "No such handle");
}

TEST(PermissionStore, KeepsNonDefaultAnswersPerOriginAndKindAcrossRestarts) {
  TempDir dir;
  {
    // The inner scope destroys this store, so the reopened one has to read its entries from disk.
    // Five set() calls leave two entries: "deny" overwrites "allow" for the camera, and "default"
    // removes the geolocation entry.
    PermissionStore store(dir.path());
    ASSERT_TRUE(store.set("https://a.test", "notifications", "deny"));
    ASSERT_TRUE(store.set("https://a.test", "camera", "allow"));
    ASSERT_TRUE(store.set("https://a.test", "camera", "deny"));
    ASSERT_TRUE(store.set("https://b.test", "geolocation", "allow"));
    ASSERT_TRUE(store.set("https://b.test", "geolocation", "default"));
  }
  PermissionStore reopened(dir.path());
  auto entries = reopened.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(json_dump(to_json(entries[0])), R"({"kind":"notifications","origin":"https://a.test","state":"deny"})");
  EXPECT_EQ(reopened.state_of("https://a.test", "camera"), "deny");
  EXPECT_EQ(reopened.state_of("https://b.test", "geolocation"), std::nullopt);
  PermissionStore memory({});
  ASSERT_TRUE(memory.set("https://a.test", "microphone", "deny"));
  EXPECT_EQ(memory.list().size(), 1u);

  EXPECT_EQ(permission_kind_name(0), "unknown");
  // The named kinds end at 12, so 0 and 13 lie just outside the range.
  EXPECT_EQ(permission_kind_name(13), "unknown");
  EXPECT_EQ(permission_kind_name(12), "window_management");
  EXPECT_EQ(*permission_kind_from_text("camera"), 2);
  EXPECT_EQ(permission_kind_from_text("Camera").error(), "Unknown permission kind: Camera");
  EXPECT_EQ(permission_kind_from_text("camera ").error(), "Unknown permission kind: camera ");
  EXPECT_EQ(permission_state_from_text("allow").error(), "Unknown permission state: allow");
  EXPECT_EQ(*permission_state_from_text("deny"), 2);
}

TEST(DownloadNames, NamesStayInTheFolderAndNeverReplaceAFile) {
  // Both slash styles split a path and the last part is kept. A name with nothing usable left
  // becomes "download".
  EXPECT_EQ(safe_download_name("../../etc/passwd"), "passwd");
  EXPECT_EQ(safe_download_name("..\\x\\..\\report.pdf"), "report.pdf");
  EXPECT_EQ(safe_download_name(".hidden"), "hidden");
  EXPECT_EQ(safe_download_name("a\nb:c.txt"), "abc.txt");
  EXPECT_EQ(safe_download_name(".."), "download");
  // The number goes before the extension, or at the end without one, and counts up until a path is
  // free: "report (1).pdf" is taken, so "report (2).pdf" is chosen.
  std::set<fs::path> taken{"/d/report.pdf", "/d/report (1).pdf", "/d/notes"};
  auto is_taken = [&](const fs::path& p) { return taken.count(p) > 0; };
  EXPECT_EQ(unique_download_path("/d", "report.pdf", is_taken), "/d/report (2).pdf");
  EXPECT_EQ(unique_download_path("/d", "notes", is_taken), "/d/notes (1)");
  EXPECT_EQ(unique_download_path("/d", "new.txt", is_taken), "/d/new.txt");
}

TEST(TileRegion, RoundsOnlyTheBottomCorners) {
  EXPECT_TRUE(rounded_bottom_region(0, 10, 8).empty());
  EXPECT_EQ(rounded_bottom_region(10, 5, 0), (std::vector<RegionRect>{{0, 0, 10, 5}}));
  // One rectangle covers the 50 - 8 = 42 rows above the corners, and the 8 corner rows get one
  // each, which makes 9.
  auto rows = rounded_bottom_region(100, 50, 8);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows.front(), (RegionRect{0, 0, 100, 42}));
  EXPECT_GT(rows.back().x, rows[1].x);  // narrower towards the bottom edge
  EXPECT_EQ(rows.back().x + rows.back().width, 100 - rows.back().x);
  // A radius cut to the height of 4 leaves 4 - 4 = 0 rows above the corners, hence four rectangles
  // and no block on top.
  EXPECT_EQ(rounded_bottom_region(10, 4, 50).size(), 4u);  // limited to the tile
}

}  // namespace
