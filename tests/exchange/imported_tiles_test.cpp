// Local access of the tiles in an imported canvas's markup, as the page's parser would read the records.
#include "exchange/imported_tiles.h"

#include <gtest/gtest.h>

namespace {

// A bare attribute is cut out, and the blanks around it stay, hence the double space in the first
// result. A JSON record is decoded, each true allowLocal in it becomes false, nested ones too, and
// it is written back in double quotes with its inner quotes as &quot;. A record that cannot be
// parsed is removed together with its attribute name, since what it grants is unknown.
TEST(ImportedTiles, TakesBackEveryRecordOfLocalAccess) {
  struct Case {
    const char* name;
    std::string text;
    std::string stored;
  } cases[] = {
      {"a plain tile's attribute, as the page writes it",
       R"(<div class="structure-browser" data-browser-mode="chrome" data-browser-allow-local="true" data-browser-profile-mode="shared">)",
       R"(<div class="structure-browser" data-browser-mode="chrome"  data-browser-profile-mode="shared">)"},
      {"in capitals, unquoted and without a value",
       "<div DATA-Browser-Allow-Local=true><p data-browser-allow-local>x</p><i data-browser-allow-local = 'true'/>",
       "<div ><p >x</p><i />"},
      {"a locked app's record",
       R"(<div data-browser-locked-app="{&quot;platformId&quot;:&quot;custom-a&quot;,&quot;launchUrl&quot;:&quot;http://10.0.0.2/?a=1&amp;b=2&quot;,&quot;allowLocal&quot;:true}">)",
       R"(<div data-browser-locked-app="{&quot;platformId&quot;:&quot;custom-a&quot;,&quot;launchUrl&quot;:&quot;http://10.0.0.2/?a=1&amp;b=2&quot;,&quot;allowLocal&quot;:false}">)"},
      {"an initial state and the locked app in it, in numeric references",
       R"(<div data-resource-initial-state='{"kind":"browser","allowLocal":true,"lockedApp":{"allowLocal":&#116;rue},"x":"&#x3c;"}'>)",
       R"(<div data-resource-initial-state="{&quot;kind&quot;:&quot;browser&quot;,&quot;allowLocal&quot;:false,&quot;lockedApp&quot;:{&quot;allowLocal&quot;:false},&quot;x&quot;:&quot;<&quot;}">)"},
      {"the last of repeated keys, as the page reads it",
       R"(<div data-browser-locked-app='{"allowLocal":false,"allowLocal":true}'>)",
       R"(<div data-browser-locked-app="{&quot;allowLocal&quot;:false}">)"},
      {"a record this reader cannot read goes whole",
       R"(<div data-browser-locked-app="{&QUOT;allowLocal&QUOT;:true}" data-resource-initial-state="{not json}">)",
       R"(<div  >)"},
      {"markup written inside a record given as text",
       R"(data-resource-initial-state='{"allowLocal":true,"a":"<div data-browser-allow-local=true>"}')",
       R"(data-resource-initial-state="{&quot;allowLocal&quot;:false,&quot;a&quot;:&quot;<div >&quot;}")"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, as the loop shares one line for them.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(without_tile_local_access(c.text), c.stored);
  }
}

// Markup without a grant must not be rewritten at all. Parsing and dumping the second record would
// already lose the space after the comma and turn 1.50 into 1.5. The others hold near misses: an
// empty record, longer attribute names, and allowLocal as the string "true" rather than the
// boolean.
TEST(ImportedTiles, LeavesWhatGrantsNothingByteForByte) {
  const std::string texts[] = {
      R"(<div class="structure-browser" data-browser-locked-app="" data-browser-allow-local-note="true">)",
      R"(<div data-browser-locked-app="{&quot;allowLocal&quot;:false, &quot;n&quot;:1.50}">)",
      R"(<div data-resource-initial-state="{&quot;allowLocal&quot;:&quot;true&quot;}">)",
      "<p>plain text &amp; data-browser-allowed</p>",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(without_tile_local_access(text), text);
  }
}

}  // namespace
