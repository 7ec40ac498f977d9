/*
 * Checks the pure text rules that link file paths, archive entry names and idea text. An export
 * names an entry after an id and the last path component, and an import tests such a name and
 * strips the id again. Path replacement and tile markers work on the idea's text.
 */
#include "exchange/vsq_names.h"

#include <gtest/gtest.h>

// Both separators count, whatever the platform. A last component that is empty or not valid UTF-8
// is replaced by "attachment".
TEST(VsqNames, EntryNameTakesTheLastComponent) {
  struct Case {
    const char* path;
    const char* entry;
  } cases[] = {
      {"/data/elvora/attachments/photo.png", "attachments/id_photo.png"},
      {"C:\\Users\\me\\attachments\\report final.pdf", "attachments/id_report final.pdf"},
      {"mixed/dir\\name.txt", "attachments/id_name.txt"},
      {"/data/attachments/", "attachments/id_attachment"},
      {"", "attachments/id_attachment"},
      {"/data/\xFF\xFE.bin", "attachments/id_attachment"},
      {"/data/résumé.txt", "attachments/id_résumé.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(attachment_entry_name("id", c.path), c.entry) << c.path;
}

// The prefix must match in case, and a parent component is refused even where the path would stay
// inside. A drive letter after the prefix is refused too. "attachments/" passes although it names
// no file, so callers must still check the entry.
TEST(VsqNames, ZipPathRule) {
  struct Case {
    const char* path;
    bool safe;
  } cases[] = {
      {"attachments/3f2a_photo.png", true},
      {"attachments/x/y.txt", true},
      {"attachments/./a//b.txt", true},
      {"attachments\\win.txt", true},
      {"attachments/", true},
      {"attachments/../ideas.db", false},
      {"attachments\\..\\ideas.db", false},
      {"attachments/a/../../x", false},
      {"attachments/..", false},
      {"attachment/a.png", false},
      {"Attachments/a.png", false},
      {"/attachments/a.png", false},
      {"other/a.png", false},
      {"attachments/C:/evil.txt", false},
      {"attachments/c:evil.txt", false},
      {"attachments", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_safe_attachment_zip_path(c.path), c.safe) << c.path;
}

// Cuts after the first underscore only, so "0b1c_report_final.pdf" gives "report_final.pdf". "id_"
// leaves an empty name, which the caller has to handle.
TEST(VsqNames, ImportedFileName) {
  struct Case {
    const char* zip_path;
    const char* name;
  } cases[] = {
      {"attachments/0b1c_report_final.pdf", "report_final.pdf"},
      {"attachments/a_b_c.png", "b_c.png"},
      {"attachments/photo.png", "photo.png"},
      {"attachments/sub\\0b1c_x.txt", "x.txt"},
      {"attachments/", "attachment"},
      {"attachments/id_", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(imported_file_name(c.zip_path), c.name) << c.zip_path;
}

TEST(VsqNames, BrowserTileMarkers) {
  EXPECT_TRUE(has_browser_tile_markers("<div data-browser-locked-app=\"x\">"));
  EXPECT_TRUE(has_browser_tile_markers("class=\"inserted-structure browser-structure\""));
  EXPECT_FALSE(has_browser_tile_markers("<div class=\"Browser-Structure\">data-browser</div>"));
  // The page's parser lower-cases attribute names, so they count in any case.
  EXPECT_TRUE(has_browser_tile_markers("<div Data-Browser-Tabs='[]'>"));
  EXPECT_TRUE(has_browser_tile_markers("<div DATA-BROWSER-MODE=chrome>"));
}

// Replaced text must not be searched again. Done one after the other, the third case would turn
// its first path into "/d//d/attachments/b (1).png".
TEST(VsqNames, ReplacementNeverBreaksLongerOrNewPaths) {
  struct Case {
    const char* name;
    std::vector<PathReplacement> replacements;
    const char* text;
    const char* expected;
  } cases[] = {
      {"every occurrence", {{"/a/p.png", "attachments/1_p.png"}}, "x /a/p.png y /a/p.png", "x attachments/1_p.png y attachments/1_p.png"},
      {"shorter path first in order",
       {{"/a/notes", "attachments/1_notes"}, {"/a/notes.txt", "attachments/2_notes.txt"}},
       "'/a/notes.txt' '/a/notes'",
       "'attachments/2_notes.txt' 'attachments/1_notes'"},
      {"new path contains a later old one",
       {{"attachments/1_b.png", "/d/attachments/b.png"}, {"attachments/b.png", "/d/attachments/b (1).png"}},
       "[attachments/1_b.png] [attachments/b.png]",
       "[/d/attachments/b.png] [/d/attachments/b (1).png]"},
      {"same path twice keeps the first", {{"/p", "one"}, {"/p", "two"}}, "/p", "one"},
      {"empty pattern ignored", {{"", "x"}}, "abc", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_paths(c.text, c.replacements), c.expected) << c.name;
}
