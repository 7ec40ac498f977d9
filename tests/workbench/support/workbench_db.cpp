/*
 * Builds the temporary database that the workbench tests run on and gives them short ways to reach
 * it with SQL. The constructor opens the file, creates the base tables, runs the migration and
 * only then puts the connection behind a lock. After that, exec and scalar take the lock for one
 * statement at a time, so tests can mix them with store calls on the same connection.
 */
#include "workbench/support/workbench_db.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/uuid.h"
#include "workbench/store/workbench_migration.h"

// The starting tables, before the migration runs. Tests that insert without naming columns depend
// on the column order.
const char* const workbench_test_schema = R"(
CREATE TABLE IF NOT EXISTS groups (id TEXT PRIMARY KEY, name TEXT NOT NULL, order_index INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS ideas (id TEXT PRIMARY KEY, content TEXT NOT NULL, group_id TEXT, created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL, FOREIGN KEY (group_id) REFERENCES groups(id) ON DELETE SET NULL);
CREATE TABLE IF NOT EXISTS attachments (id TEXT PRIMARY KEY, idea_id TEXT NOT NULL, file_path TEXT NOT NULL,
  file_type TEXT NOT NULL, created_at TEXT NOT NULL, FOREIGN KEY (idea_id) REFERENCES ideas(id) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS workbench_chats (id TEXT PRIMARY KEY, workbench_id TEXT NOT NULL,
  workspace_key TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT 'New Chat', created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS workbench_messages (id TEXT PRIMARY KEY, chat_id TEXT NOT NULL, role TEXT NOT NULL,
  content TEXT NOT NULL, metadata TEXT, created_at TEXT NOT NULL,
  FOREIGN KEY (chat_id) REFERENCES workbench_chats(id) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS workbenches (id TEXT PRIMARY KEY, idea_id TEXT NOT NULL, title TEXT NOT NULL,
  workspace_json TEXT NOT NULL, ui_state_json TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  FOREIGN KEY (idea_id) REFERENCES ideas(id) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS workbench_runs (id TEXT PRIMARY KEY, workbench_id TEXT NOT NULL,
  workspace_key TEXT NOT NULL DEFAULT '', chat_id TEXT, user_message_id TEXT, assistant_message_id TEXT,
  provider TEXT NOT NULL, prompt TEXT NOT NULL, status TEXT NOT NULL, session_id TEXT, summary TEXT,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS workbench_run_events (id TEXT PRIMARY KEY, run_id TEXT NOT NULL, sequence INTEGER NOT NULL,
  event_type TEXT NOT NULL, payload TEXT NOT NULL, created_at TEXT NOT NULL,
  FOREIGN KEY (run_id) REFERENCES workbench_runs(id) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL);
)";

// Reports failure by throwing, because it returns a value and also runs inside a constructor,
// where ASSERT_ macros cannot be used.
Database open_raw_database(const std::filesystem::path& file) {
  auto db = Database::open(file.string());
  if (!db) throw std::runtime_error(db.error());
  // SQLite applies this setting per connection and usually leaves it off. Without it, rows that
  // refer to an unknown idea or chat would be accepted.
  if (auto on = db->exec("PRAGMA foreign_keys = ON"); !on) throw std::runtime_error(on.error());
  // Durability is not under test; without syncing, the many small commits of a fixture stay fast.
  (void)db->exec("PRAGMA synchronous = OFF");
  return std::move(*db);
}

// The order matters: the migration works on tables the schema has just created, and the database
// is moved into the shared guard last, so nothing else can use it half built.
WorkbenchDb::WorkbenchDb() : file_(dir_ / "ideas.db") {
  Database db = open_raw_database(file_);
  if (auto created = db.exec(workbench_test_schema); !created) throw std::runtime_error(created.error());
  if (auto migrated = migrate_workbench_tables(db); !migrated) throw std::runtime_error(migrated.error());
  db_ = std::make_shared<Guarded<Database>>(std::move(db));
}

// A failed ASSERT_ leaves only this function: the test is marked as failed, but its caller carries
// on.
void WorkbenchDb::exec(const std::string& sql) {
  auto held = db_->lock();
  ASSERT_TRUE(held);
  auto done = (*held)->exec(sql);
  ASSERT_TRUE(done) << done.error() << "\n" << sql;
}

// Returns the first column of the first row as text. Problems come back as text in angle brackets,
// so a comparison in the test fails and shows the reason. No row and a failed step both give an
// empty string.
std::string WorkbenchDb::scalar(const std::string& sql) {
  auto held = db_->lock();
  if (!held) return "<lock failed>";
  auto query = (*held)->prepare(sql);
  if (!query) return "<" + query.error() + ">";
  auto row = query->step();
  if (!row || !*row) return "";
  if (query->is_null(0)) return "<null>";
  auto value = query->text(0);
  if (value) return *value;
  // Reached when the value cannot be read as text, so a count can be compared as "1".
  auto number = query->integer(0);
  return number ? std::to_string(*number) : "<unreadable>";
}

// The id is new on each call, so a test may add several ideas. The group is left NULL, which its
// foreign key permits.
std::string WorkbenchDb::add_idea() {
  std::string id = new_uuid_v4();
  exec("INSERT INTO ideas (id, content, created_at, updated_at) VALUES ('" + id +
       "', '{}', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  return id;
}
