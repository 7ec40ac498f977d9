/*
 * Checks how a workbench's saved view state and workspace come back from text and from database
 * rows. Text already stored passes through a lenient reader that answers any failure with the
 * complete default state, while text given as an argument passes through a strict reader that
 * returns an error message. The row tests then create or insert workbenches in a temporary
 * database and load them, which shows what is worked out at reading time rather than stored.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workbench/store/workbench_record.h"
#include "workbench/store/workbench_store.h"
#include "workbench/support/workbench_db.h"

namespace {

// States are compared as serialized text, so key order and number format count too: a size must
// print as 280.0, not 280.
const char* const default_state_json =
    R"({"openTabs":[],"activePath":null,"selectedAgent":"codex","selectedModel":"gpt-5.5","reasoningEffort":"none",)"
    R"("accessMode":"default","selectedRunId":null,"selectedChatId":null,"chatOpen":true,"sidebarView":"chats",)"
    R"("diffPanelMode":"lastTurn","panelSizes":{"sidebar":280.0,"bottom":260.0}})";

}  // namespace

TEST(WorkbenchUiState, NewWorkbenchStateIsTheDefault) {
  EXPECT_EQ(ui_state_json_text(default_ui_state()), default_state_json);
}

// The panel sizes tell the two outcomes apart. When reading succeeds, absent sizes are null; when
// it fails, the whole default returns with 280.0 and 260.0. Unknown keys such as "zz" may even
// repeat, but a repeated known key or one null in "chatOpen" discards everything, including the
// values that were readable.
TEST(WorkbenchUiState, StoredTextsReadLenientlyAsAWhole) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      // Only the two required keys: the others take the reader's defaults, sizes absent (not 280/260).
      {R"({"openTabs":["a.ts","a.ts"],"selectedAgent":"x"})",
       R"({"openTabs":["a.ts","a.ts"],"activePath":null,"selectedAgent":"x","selectedModel":"gpt-5.5",)"
       R"("reasoningEffort":"none","accessMode":"default","selectedRunId":null,"selectedChatId":null,"chatOpen":true,)"
       R"("sidebarView":"chats","diffPanelMode":"lastTurn","panelSizes":{"sidebar":null,"bottom":null}})"},
      {R"({"openTabs":[],"selectedAgent":"codex","zz":1,"zz":{"a":1,"a":2},"panelSizes":{"sidebar":-1.5}})",
       R"({"openTabs":[],"activePath":null,"selectedAgent":"codex","selectedModel":"gpt-5.5",)"
       R"("reasoningEffort":"none","accessMode":"default","selectedRunId":null,"selectedChatId":null,"chatOpen":true,)"
       R"("sidebarView":"chats","diffPanelMode":"lastTurn","panelSizes":{"sidebar":-1.5,"bottom":null}})"},
      {"{}", default_state_json},
      {"", default_state_json},
      {"not json", default_state_json},
      {R"({"openTabs":[],"selectedAgent":"codex"} trailing)", default_state_json},
      {R"({"openTabs":[],"selectedAgent":"codex","chatOpen":null})", default_state_json},
      {R"({"openTabs":[],"selectedAgent":"codex","sidebarView":"a","sidebarView":"b"})", default_state_json},
      {R"({"openTabs":[],"selectedAgent":"codex","panelSizes":{"bottom":1,"bottom":2}})", default_state_json},
      {R"({"openTabs":[],"selectedAgent":"codex","panelSizes":null})", default_state_json},
  };
  for (const Case& c : cases) EXPECT_EQ(ui_state_json_text(detail::read_stored_ui_state(c.text)), c.expected) << c.text;
}

// Every case here must produce an error instead of the default state, and the wording is compared
// exactly.
TEST(WorkbenchUiState, ArgumentsReadStrictlyWithTheReadersMessage) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"selectedAgent":"codex"})", "missing field `openTabs`"},
      {R"({"openTabs":[]})", "missing field `selectedAgent`"},
      {R"({"openTabs":[1],"selectedAgent":"codex"})", "invalid type: integer `1`, expected a string"},
      {R"({"openTabs":[],"selectedAgent":"codex","chatOpen":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"openTabs":[],"selectedAgent":null})", "invalid type: null, expected a string"},
      {R"("state")", "invalid type: string \"state\", expected struct WorkbenchUiState"},
  };
  for (const Case& c : cases) {
    auto state = read_ui_state(Json::parse(c.json));
    // Stops the test before error() is read from a result that holds a state.
    ASSERT_FALSE(state) << c.json;
    EXPECT_EQ(state.error(), c.error);
  }
  // Null is accepted for "activePath", though "selectedAgent" refuses it above. The integer 12 is
  // read as the floating-point size 12.0, and the size left out stays empty.
  auto state = read_ui_state(Json::parse(R"({"openTabs":["x"],"selectedAgent":"claude","activePath":null,"panelSizes":{"sidebar":12}})"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->selected_agent, "claude");
  EXPECT_EQ(state->panel_sizes.sidebar, 12.0);
  EXPECT_FALSE(state->panel_sizes.bottom);
}

// Only a non-empty path with nothing behind it counts as missing: the empty path means unlinked,
// and a plain file is as present as a folder.
TEST(WorkbenchFromRow, WorksOutMissingAndKeyAndForcesTheAgent) {
  WorkbenchDb db;
  TempDir dir;
  std::filesystem::create_directories(dir / "folder");
  write_file(dir / "file.txt", "x");
  std::string idea = db.add_idea();
  struct Case {
    std::string path;
    bool missing;
  } cases[] = {{"", false}, {(dir / "folder").string(), false}, {(dir / "file.txt").string(), false},
               {(dir / "gone").string(), true}};
  for (const Case& c : cases) {
    // The state handed in names the agent "other", so the row and the returned record can be seen
    // to differ: the record says "codex".
    auto created = create_workbench_record(db.guarded(), idea, "W", WorkbenchWorkspaceRef{"local-folder", {c.path}},
                                           detail::read_stored_ui_state(R"({"openTabs":[],"selectedAgent":"other"})"));
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->missing, c.missing) << c.path;
    EXPECT_EQ(created->ui_state.selected_agent, "codex");
    // std::filesystem::canonical throws for a path that does not exist, so the expected key of a
    // missing folder is the path as given.
    std::string key = c.path.empty() || c.missing ? c.path : std::filesystem::canonical(c.path).string();
    EXPECT_EQ(created->workspace_key, key);
    EXPECT_EQ(db.scalar("SELECT ui_state_json FROM workbenches WHERE id = '" + created->id + "'").find("\"other\"") !=
                  std::string::npos,
              true)
        << "reading never rewrites the row";
  }
}

// Text that cannot be parsed in either JSON column does not make the row unreadable; each column
// falls back by itself. A column of the wrong storage type does fail the load.
TEST(WorkbenchFromRow, AnUnreadableWorkspaceIsTheUnlinkedOneAndColumnsFailInOrder) {
  WorkbenchDb db;
  std::string idea = db.add_idea();
  // The values are positional: id, idea, title, workspace JSON, state JSON, then the two
  // timestamps.
  db.exec("INSERT INTO workbenches VALUES ('w1', '" + idea + "', 'T', 'garbage', 'garbage', 't', 't')");
  auto workbench = load_workbench(db.guarded(), "w1");
  ASSERT_TRUE(workbench);
  EXPECT_EQ(json_dump(to_json(workbench->workspace)), R"({"provider":"local-folder","locator":{"path":""}})");
  EXPECT_EQ(ui_state_json_text(workbench->ui_state), default_state_json);
  EXPECT_FALSE(workbench->missing);

  // ui_state_json is read before title, so its error is the one reported.
  db.exec("INSERT INTO workbenches VALUES ('w2', '" + idea + "', 'T', '{}', 'x', 't', 't')");
  // SQLite keeps a blob as a blob even in a TEXT column, so neither value can be read as text.
  // Breaking both columns at once makes the reported name reveal which one is read first.
  db.exec("UPDATE workbenches SET ui_state_json = x'00', title = x'01' WHERE id = 'w2'");
  auto broken = load_workbench(db.guarded(), "w2");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("ui_state_json"), std::string::npos) << broken.error();
}
