/*
 * Checks the text forms of the workbench records and the rules for reading them back. A workspace
 * reference is parsed strictly, and the same JSON also yields the folder key, where a failure
 * gives an empty key instead of an error. Records are compared as complete JSON strings, and rows
 * with awkward column values are inserted by SQL to show which columns refuse a wrong type and
 * which tolerate it.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workbench/store/workbench_record.h"
#include "workbench/store/workbench_records.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"
#include "workbench/support/workbench_db.h"

// Members may come in either order, and unknown ones are skipped even when repeated, as "extra"
// is. A repeated known member is an error at both levels, and so is text after the closing brace.
TEST(WorkspaceRef, ReadsStrictlyInAnyOrderAndSkipsOtherMembers) {
  struct Case {
    const char* text;
    const char* path_or_error;
    bool ok;
  } cases[] = {
      {R"({"provider":"local-folder","locator":{"path":"/p"}})", "/p", true},
      {R"( {"locator":{"path":"/p","x":[1,{"y":2}]},"provider":"local-folder","extra":null,"extra":1} )", "/p", true},
      {R"({"provider":"local-folder"})", "missing field `locator`", false},
      {R"({"provider":"local-folder","locator":{"path":5}})", "invalid type: integer `5`, expected a string", false},
      {R"({"provider":"local-folder","provider":"x","locator":{"path":"/p"}})", "duplicate field `provider`", false},
      {R"({"provider":"local-folder","locator":{"path":"/a","path":"/b"}})", "duplicate field `path`", false},
      {R"({"provider":"local-folder","locator":{"path":"/p"}} x)", "", false},
      {R"([1,2])", "invalid type: sequence, expected struct WorkbenchWorkspaceRef", false},
  };
  for (const Case& c : cases) {
    auto ref = read_workspace_ref_text(c.text);
    EXPECT_EQ(ref.has_value(), c.ok) << c.text;
    // Both the expected and the actual outcome are tested, so the value is read only from a
    // success and the error only from a failure. The message is compared only where the case
    // supplies one.
    if (c.ok && ref) {
      EXPECT_EQ(ref->locator.path, c.path_or_error);
    } else if (!c.ok && !ref && *c.path_or_error) {
      EXPECT_EQ(ref.error(), c.path_or_error) << c.text;
    }
  }
  EXPECT_EQ(workspace_json_text(WorkbenchWorkspaceRef{"local-folder", {"/a \"b\""}}),
            R"({"provider":"local-folder","locator":{"path":"/a \"b\""}})");
}

// The key comes from the path alone: the symbolic link and its target give the same key, and the
// provider "remote" changes nothing. JSON that cannot be read, or that lacks the locator, gives
// the empty key, the same as an unlinked workspace.
TEST(WorkspaceKey, IsTheCanonicalPathWithoutFolding) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Proj");
  std::filesystem::create_symlink(dir / "Proj", dir / "alias");
  std::string canonical = std::filesystem::canonical(dir / "Proj").string();
  // The path is pasted in without JSON escaping, so it must hold no quotes or backslashes.
  auto json = [](const std::string& path, const char* provider = "local-folder") {
    return std::string(R"({"provider":")") + provider + R"(","locator":{"path":")" + path + R"("}})";
  };
  EXPECT_EQ(workspace_key_from_json(json((dir / "alias").string())), canonical);
  EXPECT_EQ(workspace_key_from_json(json((dir / "Proj").string(), "remote")), canonical);
  // No folding of case or separators: these name other folders on this system.
  EXPECT_EQ(workspace_key_from_json(json((dir / "proj").string())), (dir / "proj").string());
  EXPECT_EQ(workspace_key_from_json(json("")), "");
  EXPECT_EQ(workspace_key_from_json("not json"), "");
  EXPECT_EQ(workspace_key_from_json(R"({"provider":"local-folder"})"), "");
}

// Member names are not uniform: runs, events and chats use names like "created_at", while a
// worktree uses "isCurrent" and "isMain". Renaming one to match the others would change the output
// checked here.
TEST(WorkbenchRecords, JsonFormsKeepFieldOrderAndWriteAbsentValuesAsNull) {
  WorkbenchRun run{"r", "w", "k", std::nullopt, "u", std::nullopt, "codex", "p", "queued", std::nullopt, std::nullopt,
                   "2024-01-01T00:00:00+00:00", "2024-01-01T00:00:00.5+00:00"};
  EXPECT_EQ(json_dump(to_json(run)),
            R"({"id":"r","workbench_id":"w","workspace_key":"k","chat_id":null,"user_message_id":"u",)"
            R"("assistant_message_id":null,"provider":"codex","prompt":"p","status":"queued","session_id":null,)"
            R"("summary":null,"created_at":"2024-01-01T00:00:00+00:00","updated_at":"2024-01-01T00:00:00.5+00:00"})");
  // The payload is already JSON text but is written as a string, so its quotes are escaped and a
  // reader has to parse it a second time.
  WorkbenchRunEvent event{"e", "r", 3, "files.changed", R"({"a":1})", "t"};
  EXPECT_EQ(json_dump(to_json(event)),
            R"({"id":"e","run_id":"r","sequence":3,"event_type":"files.changed","payload":"{\"a\":1}","created_at":"t"})");
  EXPECT_EQ(json_dump(to_json(WorkbenchWorktree{"/w", std::nullopt, true, false})),
            R"({"path":"/w","branch":null,"isCurrent":true,"isMain":false})");
  EXPECT_EQ(json_dump(to_json(WorkbenchChat{"c", "w", "k", "T", "t1", "t2", true})),
            R"({"id":"c","workbench_id":"w","workspace_key":"k","title":"T","created_at":"t1","updated_at":"t2","archived":true})");
}

// A small non-zero integer such as 2 means archived, while text means not archived. So does
// 1099511627776, which is 2^40: it lies beyond 32 bits, and its low 32 bits are all zero.
TEST(WorkbenchRecords, RowsAreReadStrictlyButArchivedLeniently) {
  WorkbenchDb db;
  std::string idea = db.add_idea();
  auto wb = create_workbench_record(db.guarded(), idea, "W", WorkbenchWorkspaceRef{}, default_ui_state());
  ASSERT_TRUE(wb);
  db.exec("INSERT INTO workbench_chats (id, workbench_id, workspace_key, title, created_at, updated_at, archived) VALUES "
          "('two', '" + wb->id + "', '', 'a', 't1', 't1', 2), ('text', '" + wb->id + "', '', 'b', 't2', 't2', 'x'), "
          "('huge', '" + wb->id + "', '', 'c', 't3', 't3', 1099511627776), ('null', '" + wb->id + "', '', 'd', 't4', 't4', 0)");
  EXPECT_TRUE(load_workbench_chat(db.guarded(), "two")->archived);
  EXPECT_FALSE(load_workbench_chat(db.guarded(), "text")->archived);
  EXPECT_FALSE(load_workbench_chat(db.guarded(), "huge")->archived);
  EXPECT_FALSE(load_workbench_chat(db.guarded(), "null")->archived);

  db.exec("INSERT INTO workbench_runs (id, workbench_id, provider, prompt, status, created_at, updated_at) VALUES "
          "('run', '" + wb->id + "', 'codex', 'p', 'queued', 't', 't')");
  // SQLite's INTEGER column keeps 'two' as text because it cannot be converted. That single row
  // makes the whole list fail; it is neither skipped nor read as zero.
  db.exec("INSERT INTO workbench_run_events VALUES ('e1', 'run', 1, 'a', '{}', 't'), ('e2', 'run', 'two', 'b', '{}', 't')");
  auto events = list_run_events(db.guarded(), "run");
  ASSERT_FALSE(events);
  EXPECT_NE(events.error().find("sequence"), std::string::npos) << events.error();

  // Both messages hang on the chat 'two' inserted above, as the foreign key demands. A NULL in
  // metadata stays absent, while '{}' stays the text it is.
  db.exec("INSERT INTO workbench_messages VALUES ('m', 'two', 'user', 'hi', NULL, 't'), ('n', 'two', 'user', 'hi', '{}', 't')");
  EXPECT_EQ(json_dump(storage::to_json(load_workbench_message(db.guarded(), "m").value())),
            R"({"id":"m","chat_id":"two","role":"user","content":"hi","metadata":null,"created_at":"t"})");
  EXPECT_EQ(load_workbench_message(db.guarded(), "n")->metadata, "{}");
  EXPECT_EQ(load_workbench_message(db.guarded(), "none").error(), "Query returned no rows");
}
