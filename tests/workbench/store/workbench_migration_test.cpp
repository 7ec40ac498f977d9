/*
 * Puts SQLite databases into different starting states, runs the workbench migration on them and
 * reads the result back from SQLite's catalogue and from the rows. The states are a new database,
 * an old layout, tables that need no rebuild, a rebuild that can't start and one that was
 * interrupted. The schema script runs before the migration in each test and leaves existing tables
 * as they are, so a table of an older form has to be created before it. Query results are
 * flattened into one string, which lets a whole column list or row set be compared at once.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workbench/support/workbench_db.h"
#include "workbench/store/workbench_migration.h"

namespace {

// A database as an early version left it: the chats and runs carried a foreign key to workbenches, and
// several columns did not exist yet.
const char* const old_layout = R"(
CREATE TABLE ideas (id TEXT PRIMARY KEY, content TEXT NOT NULL, group_id TEXT, created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE workbenches (id TEXT PRIMARY KEY, idea_id TEXT NOT NULL, title TEXT NOT NULL, workspace_json TEXT NOT NULL,
  ui_state_json TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  FOREIGN KEY (idea_id) REFERENCES ideas(id) ON DELETE CASCADE);
CREATE TABLE workbench_chats (id TEXT PRIMARY KEY, workbench_id TEXT NOT NULL, title TEXT NOT NULL DEFAULT 'New Chat',
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  FOREIGN KEY (workbench_id) REFERENCES workbenches(id) ON DELETE CASCADE);
CREATE TABLE workbench_messages (id TEXT PRIMARY KEY, chat_id TEXT NOT NULL, role TEXT NOT NULL, content TEXT NOT NULL,
  created_at TEXT NOT NULL, FOREIGN KEY (chat_id) REFERENCES workbench_chats(id) ON DELETE CASCADE);
CREATE TABLE workbench_runs (id TEXT PRIMARY KEY, workbench_id TEXT NOT NULL, user_message_id TEXT,
  assistant_message_id TEXT, provider TEXT NOT NULL, prompt TEXT NOT NULL, status TEXT NOT NULL, session_id TEXT,
  summary TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  FOREIGN KEY (workbench_id) REFERENCES workbenches(id) ON DELETE CASCADE);
CREATE TABLE workbench_run_events (id TEXT PRIMARY KEY, run_id TEXT NOT NULL, sequence INTEGER NOT NULL,
  event_type TEXT NOT NULL, payload TEXT NOT NULL, created_at TEXT NOT NULL,
  FOREIGN KEY (run_id) REFERENCES workbench_runs(id) ON DELETE CASCADE);
CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL);
INSERT INTO ideas VALUES ('idea', '{}', NULL, 't', 't');
)";

// Joins the first column of the result rows with "|", so a query without rows gives "". A
// statement that can't be prepared returns its error in angle brackets, which makes the comparison
// fail with the reason in view. NULL is spelled out to keep it apart from an empty string.
std::string query_text(Database& db, const std::string& sql) {
  auto query = db.prepare(sql);
  if (!query) return "<" + query.error() + ">";
  std::string out;
  while (query->step().value_or(false)) {
    if (!out.empty()) out += "|";
    out += query->is_null(0) ? "<null>" : query->text(0).value_or("<?>");
  }
  return out;
}

// Names come in table order, which lets the tests tell a column added at the end from one placed
// by a rebuild.
std::string columns(Database& db, const std::string& table) {
  return query_text(db, "SELECT name FROM pragma_table_info('" + table + "')");
}

// Sorting by name keeps two snapshots comparable. Indexes that SQLite makes by itself, as for a
// text primary key, have no SQL text, so their whole entry becomes NULL and shows as "<null>".
std::string schema(Database& db) { return query_text(db, "SELECT type || ':' || name || ':' || sql FROM sqlite_master ORDER BY name"); }

// ASSERT_TRUE leaves only this function: a failing statement marks the test as failed, but the
// calling test goes on.
void run(Database& db, const std::string& sql) {
  auto done = db.exec(sql);
  ASSERT_TRUE(done) << done.error();
}

}  // namespace

TEST(WorkbenchMigration, NewDatabaseGetsArchivedAndTheIndexesAndASecondRunChangesNothing) {
  TempDir dir;
  Database db = open_raw_database(dir / "ideas.db");
  run(db, workbench_test_schema);
  ASSERT_TRUE(migrate_workbench_tables(db));
  EXPECT_EQ(columns(db, "workbench_chats"), "id|workbench_id|workspace_key|title|created_at|updated_at|archived");
  EXPECT_EQ(query_text(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_workbench%' ORDER BY name"),
            "idx_workbench_chats_workbench_id|idx_workbench_chats_workspace_key_archived|"
            "idx_workbench_messages_chat_id_created_at|idx_workbench_run_events_run_id_seq|"
            "idx_workbench_runs_chat_id|idx_workbench_runs_workbench_id|idx_workbench_runs_workspace_key|"
            "idx_workbenches_idea_id");

  // Two measures are needed. The schema text shows tables or indexes that were altered, while the
  // connection's change counter shows rows that were written, even when an update stores the value
  // that was already there.
  std::string before = schema(db);
  int64_t changes = sqlite3_total_changes64(db.raw());
  ASSERT_TRUE(migrate_workbench_tables(db));
  EXPECT_EQ(schema(db), before);
  EXPECT_EQ(sqlite3_total_changes64(db.raw()), changes);
}

TEST(WorkbenchMigration, OldLayoutIsRebuiltWithEveryRowAndKeepsItsChildren) {
  // This folder has to exist, because the expected workspace key is its canonical path.
  TempDir linked;
  TempDir dir;
  Database db = open_raw_database(dir / "ideas.db");
  run(db, old_layout);
  std::string folder = linked.path().string();
  run(db, "INSERT INTO workbenches VALUES ('wb-linked', 'idea', 'A', '{\"provider\":\"local-folder\",\"locator\":{\"path\":\"" +
              folder + "\"}}', '{}', 't', 't')");
  // No folder can be read from this text. The migration has to carry on all the same and leave the
  // key of this workbench's chat empty, which is the "c2=/0" expected below.
  run(db, "INSERT INTO workbenches VALUES ('wb-broken', 'idea', 'B', 'not json', '{}', 't', 't')");
  // One chat and one message hang on each workbench, so rows with and without a usable folder both
  // go through the rebuild.
  run(db, "INSERT INTO workbench_chats VALUES ('c1', 'wb-linked', 'One', 't1', 't1'), ('c2', 'wb-broken', 'Two', 't2', 't2')");
  run(db, "INSERT INTO workbench_messages VALUES ('m1', 'c1', 'user', 'hi', 't1'), ('m2', 'c2', 'user', 'yo', 't2')");
  run(db, "INSERT INTO workbench_runs VALUES ('r1', 'wb-linked', 'm1', NULL, 'codex', 'p', 'completed', 's', NULL, 't', 't')");
  run(db, "INSERT INTO workbench_run_events VALUES ('e1', 'r1', 1, 'run.queued', '{}', 't')");
  // The init of the current version would create nothing here: every table exists.
  run(db, workbench_test_schema);

  ASSERT_TRUE(migrate_workbench_tables(db));

  // `metadata` stands last because it was added to the existing table. In the schema script it
  // comes before `created_at`.
  EXPECT_EQ(columns(db, "workbench_messages"), "id|chat_id|role|content|created_at|metadata");
  // Rebuilt tables have the current column order; the foreign key to workbenches is gone.
  EXPECT_EQ(columns(db, "workbench_chats"), "id|workbench_id|workspace_key|title|created_at|updated_at|archived");
  // Here `workspace_key` and `chat_id` stand third and fourth, which adding columns can't achieve,
  // as SQLite appends them at the end.
  EXPECT_EQ(columns(db, "workbench_runs"),
            "id|workbench_id|workspace_key|chat_id|user_message_id|assistant_message_id|provider|prompt|status|"
            "session_id|summary|created_at|updated_at");
  // The column name is quoted because TABLE is an SQL keyword. An empty string means that the
  // table has no foreign key left.
  EXPECT_EQ(query_text(db, "SELECT \"table\" FROM pragma_foreign_key_list('workbench_chats')"), "");
  EXPECT_EQ(query_text(db, "SELECT \"table\" FROM pragma_foreign_key_list('workbench_runs')"), "");
  // Keys filled only from a readable folder, rows and their children all kept.
  EXPECT_EQ(query_text(db, "SELECT id || '=' || workspace_key || '/' || archived FROM workbench_chats ORDER BY id"),
            "c1=" + std::filesystem::canonical(folder).string() + "/0|c2=/0");
  EXPECT_EQ(query_text(db, "SELECT workspace_key FROM workbench_runs"), std::filesystem::canonical(folder).string());
  // With foreign keys enforced, dropping a parent table in SQLite first deletes its rows and
  // cascades to the children. The messages and run events would be lost if the rebuild let that
  // happen.
  EXPECT_EQ(query_text(db, "SELECT id FROM workbench_messages ORDER BY id"), "m1|m2");
  EXPECT_EQ(query_text(db, "SELECT id FROM workbench_run_events"), "e1");
  // This setting belongs to the connection and not to the database file, so it must be read
  // through the same `db` that ran the migration.
  auto fk = db.prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(fk && fk->step().value());
  EXPECT_EQ(fk->integer(0).value(), 1);

  // The children's foreign keys now lead to the rebuilt tables.
  run(db, "DELETE FROM workbench_chats WHERE id = 'c1'");
  // Only m1 belongs to c1. If the foreign key still led to a table that is gone, the cascade would
  // not remove exactly this row.
  EXPECT_EQ(query_text(db, "SELECT id FROM workbench_messages"), "m2");
  run(db, "DELETE FROM workbench_runs WHERE id = 'r1'");
  EXPECT_EQ(query_text(db, "SELECT id FROM workbench_run_events"), "");
}

TEST(WorkbenchMigration, KeysAlreadySetAndOtherParentsAreLeftAlone) {
  TempDir linked;
  TempDir dir;
  Database db = open_raw_database(dir / "ideas.db");
  // The chats table below has the current columns, but its parent is this table and not
  // `workbenches`, so the reason for a rebuild is absent.
  run(db, "CREATE TABLE other (id TEXT PRIMARY KEY)");
  run(db, "CREATE TABLE workbench_chats (id TEXT PRIMARY KEY, workbench_id TEXT NOT NULL REFERENCES other(id), "
          "workspace_key TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT 'New Chat', created_at TEXT NOT NULL, "
          "updated_at TEXT NOT NULL, archived INTEGER NOT NULL DEFAULT 0)");
  // The same id is used here and in `workbenches`: the chat needs it here to satisfy its foreign
  // key, and there to be matched with a workbench that has a folder.
  run(db, "INSERT INTO other VALUES ('wb')");
  run(db, workbench_test_schema);
  run(db, "INSERT INTO ideas VALUES ('idea', '{}', NULL, 't', 't')");
  run(db, "INSERT INTO workbenches VALUES ('wb', 'idea', 'A', '{\"provider\":\"local-folder\",\"locator\":{\"path\":\"" +
              linked.path().string() + "\"}}', '{}', 't', 't')");
  // The workbench has a real folder, so a key could be worked out for this chat. That the old one
  // survives shows that a key already set is not overwritten.
  run(db, "INSERT INTO workbench_chats VALUES ('keyed', 'wb', '/kept/key', 'T', 't', 't', 0)");
  ASSERT_TRUE(migrate_workbench_tables(db));
  EXPECT_EQ(query_text(db, "SELECT workspace_key FROM workbench_chats"), "/kept/key");
  // A rebuild to the current form would have removed this foreign key.
  EXPECT_EQ(query_text(db, "SELECT \"table\" FROM pragma_foreign_key_list('workbench_chats')"), "other");
}

TEST(WorkbenchMigration, AFailingRebuildChangesNothingAndLeavesForeignKeysOn) {
  TempDir dir;
  Database db = open_raw_database(dir / "ideas.db");
  run(db, old_layout);
  run(db, "INSERT INTO workbenches VALUES ('wb', 'idea', 'A', '{}', '{}', 't', 't')");
  run(db, "INSERT INTO workbench_chats VALUES ('c1', 'wb', 'One', 't', 't')");
  // This child row would vanish by cascade if the old chats table were dropped before the failure.
  run(db, "INSERT INTO workbench_messages VALUES ('m1', 'c1', 'user', 'hi', 't')");
  run(db, workbench_test_schema);
  // A view in the way of the rebuild's scratch table makes its first step fail.
  run(db, "CREATE VIEW workbench_chats_new AS SELECT 1");

  auto migrated = migrate_workbench_tables(db);
  ASSERT_FALSE(migrated);
  // The error has to reach the caller and mention what stood in the way.
  EXPECT_NE(migrated.error().find("view"), std::string::npos) << migrated.error();
  // The old foreign key is still there, so the original table was neither replaced nor altered in
  // part.
  EXPECT_EQ(query_text(db, "SELECT \"table\" FROM pragma_foreign_key_list('workbench_chats')"), "workbenches");
  EXPECT_EQ(query_text(db, "SELECT id FROM workbench_chats"), "c1");
  EXPECT_EQ(query_text(db, "SELECT id FROM workbench_messages"), "m1");
  // The failure path must leave enforcement on as well, or later deletes on this connection would
  // no longer cascade.
  auto fk = db.prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(fk && fk->step().value());
  EXPECT_EQ(fk->integer(0).value(), 1);
}

TEST(WorkbenchMigration, RecoversRowsLeftInAHalfBuiltTable) {
  TempDir dir;
  Database db = open_raw_database(dir / "ideas.db");
  // An interrupted rebuild of an earlier version: the old table was dropped, the rows sit in the scratch
  // table, and the next start created an empty table of the current form.
  run(db, workbench_test_schema);
  // The message below refers to a chat that exists only in the scratch table, and its insert would
  // be refused while foreign keys are enforced.
  run(db, "PRAGMA foreign_keys = OFF");
  run(db, "CREATE TABLE workbench_chats_new (id TEXT PRIMARY KEY, workbench_id TEXT NOT NULL, workspace_key TEXT NOT NULL "
          "DEFAULT '', title TEXT NOT NULL DEFAULT 'New Chat', created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
          "archived INTEGER NOT NULL DEFAULT 0)");
  run(db, "INSERT INTO workbench_chats_new VALUES ('c1', 'wb', 'k', 'Kept', 't', 't', 1)");
  run(db, "INSERT INTO workbench_messages VALUES ('m1', 'c1', 'user', 'hi', NULL, 't')");
  // Turning enforcement back on doesn't check rows that are already stored, so the message stays
  // without a parent until the migration brings its chat back.
  run(db, "PRAGMA foreign_keys = ON");

  ASSERT_TRUE(migrate_workbench_tables(db));
  // The archived flag was 1 in the scratch table. A 0 here would mean that the column default had
  // replaced the stored value.
  EXPECT_EQ(query_text(db, "SELECT id || ':' || title || ':' || archived FROM workbench_chats"), "c1:Kept:1");
  // The scratch table must be gone once its rows are moved, or a later start would find it again.
  EXPECT_EQ(query_text(db, "SELECT name FROM sqlite_master WHERE name = 'workbench_chats_new'"), "");
  // The cascade shows that the message is tied to the recovered chat in the real table.
  run(db, "DELETE FROM workbench_chats WHERE id = 'c1'");
  EXPECT_EQ(query_text(db, "SELECT id FROM workbench_messages"), "");
}

TEST(WorkbenchMigration, AddsOnlyTheMissingRunColumnsInOrder) {
  TempDir dir;
  Database db = open_raw_database(dir / "ideas.db");
  // Without a foreign key to `workbenches` this table is not rebuilt. The two missing columns are
  // appended, `chat_id` before `workspace_key`, so the order differs from that of a rebuilt table.
  run(db, "CREATE TABLE workbench_runs (id TEXT PRIMARY KEY, workbench_id TEXT NOT NULL, user_message_id TEXT, "
          "assistant_message_id TEXT, provider TEXT NOT NULL, prompt TEXT NOT NULL, status TEXT NOT NULL, session_id TEXT, "
          "summary TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
  run(db, workbench_test_schema);
  ASSERT_TRUE(migrate_workbench_tables(db));
  EXPECT_EQ(columns(db, "workbench_runs"),
            "id|workbench_id|user_message_id|assistant_message_id|provider|prompt|status|session_id|summary|created_at|"
            "updated_at|chat_id|workspace_key");
}
