/*
 * Starts storage on a missing, an existing, a broken and an old database file and checks the
 * tables, foreign keys and attachment files that result. Most tests go through the fixture, whose
 * open() runs init_database and keeps the database in db_ for column() and exec(); tests that
 * expect a failing start or hand over migration steps call init_database themselves. An old
 * database has to be written before the start that migrates it. The migration steps report through
 * the global steps_run, which is cleared before each start that uses it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "storage/migrations.h"
#include "storage_fixture.h"

namespace {

// Kept in SQLite's binary name order, because it is compared element by element with a query that
// has ORDER BY name. There "_" sorts before "e", so "workbench_runs" comes before "workbenches".
const std::vector<std::string> all_tables = {
    "app_settings",   "attachments",      "groups",         "ideas",       "workbench_chats", "workbench_messages",
    "workbench_run_events", "workbench_runs", "workbenches", "workmate_chats", "workmate_messages"};

// Per table, its columns as "name type", sorted: the same set whatever order the columns were added in.
std::map<std::string, std::vector<std::string>> schema_of(Database& db) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& table : all_tables) {
    auto stmt = db.prepare("SELECT name, type FROM pragma_table_info(?1)").value();
    stmt.bind(1, table);
    std::vector<std::string> columns;
    while (stmt.step().value()) columns.push_back(stmt.text(0).value() + " " + stmt.text(1).value());
    std::sort(columns.begin(), columns.end());
    out[table] = columns;
  }
  return out;
}

using DatabaseInit = StorageTest;

TEST_F(DatabaseInit, FirstStartCreatesTheFolderAndEveryTable) {
  // Without this check a folder left from elsewhere would let the test pass although the start
  // created nothing.
  ASSERT_FALSE(std::filesystem::exists(paths::elvora_data_dir()));
  Database& db = open();
  EXPECT_TRUE(std::filesystem::is_regular_file(db_file()));
  EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), all_tables);
  // ALTER TABLE appends new columns at the end, so having these two last in a fresh table matches
  // the order in a migrated one. In ideas the order does differ: group_id is third here and last
  // after a migration.
  EXPECT_EQ(detail::table_column_names(db, "workmate_messages").value().back(), "metadata");
  EXPECT_EQ(detail::table_column_names(db, "workmate_chats").value().back(), "archived");
  EXPECT_EQ(detail::table_column_names(db, "ideas").value(),
            (std::vector<std::string>{"id", "content", "group_id", "created_at", "updated_at"}));
  // SQLite keeps this setting per connection and not in the file, so every start has to turn it on
  // again.
  EXPECT_EQ(column("PRAGMA foreign_keys"), std::vector<std::string>{"1"});
}

TEST_F(DatabaseInit, ASecondStartLeavesTheFileAsItWas) {
  open();
  // The rows give the second start some content that it could wrongly rewrite.
  exec("INSERT INTO groups (id, name, order_index, created_at) VALUES ('g', 'G', 0, 't')");
  exec("INSERT INTO ideas (id, content, group_id, created_at, updated_at) VALUES ('i', '{}', 'g', 't', 't')");
  close();
  // The database is closed before both reads, so the bytes compared are those of a file at rest,
  // with nothing pending in an open connection.
  std::string before = read_file(db_file());
  open();
  close();
  EXPECT_EQ(read_file(db_file()), before);
}

TEST_F(DatabaseInit, ForeignKeysActOnDelete) {
  open();
  exec("INSERT INTO groups (id, name, order_index, created_at) VALUES ('g', 'G', 0, 't')");
  exec("INSERT INTO ideas (id, content, group_id, created_at, updated_at) VALUES ('i', '{}', 'g', 't', 't')");
  // Builds the chain group g, idea i, attachment a, and beside it chat c of the same idea with
  // message m. Parents go in first, as each insert is checked at once.
  exec("INSERT INTO attachments VALUES ('a', 'i', '/x', 'file', 't')");
  exec("INSERT INTO workmate_chats (id, idea_id, created_at, updated_at) VALUES ('c', 'i', 't', 't')");
  exec("INSERT INTO workmate_messages (id, chat_id, role, content, created_at) VALUES ('m', 'c', 'user', 'hi', 't')");

  // Each delete shows one rule: a group's ideas stay and lose their group id, an idea takes its
  // attachments with it but leaves its chats, and a chat takes its messages with it.
  exec("DELETE FROM groups WHERE id = 'g'");
  EXPECT_EQ(column("SELECT group_id FROM ideas"), std::vector<std::string>{"NULL"});
  exec("DELETE FROM ideas WHERE id = 'i'");
  EXPECT_TRUE(column("SELECT id FROM attachments").empty());
  EXPECT_EQ(column("SELECT id FROM workmate_chats"), std::vector<std::string>{"c"});
  exec("DELETE FROM workmate_chats WHERE id = 'c'");
  EXPECT_TRUE(column("SELECT id FROM workmate_messages").empty());

  // Calls the database directly, because the fixture's exec() would report the expected failure as
  // a test failure.
  auto orphan = db_->exec("INSERT INTO ideas (id, content, group_id, created_at, updated_at) VALUES ('j', '', 'nope', 't', 't')");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
}

TEST_F(DatabaseInit, AFileThatIsNoDatabaseFailsTheStart) {
  // The file exists but lacks the SQLite header, so SQLite refuses it with this text once it reads
  // it. The start must pass the error on and not replace the file.
  write_file(db_file(), std::string(4096, 'x'));
  auto opened = init_database();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "file is not a database");
}

TEST_F(DatabaseInit, AFolderInPlaceOfTheFileFailsTheStart) {
  std::filesystem::create_directories(db_file());
  EXPECT_FALSE(init_database());
}

// A database written before ideas had group ids, groups had creation times and Workmate rows had their
// last columns, with two stored files under names of that time.
void write_old_schema(const std::filesystem::path& file) {
  const auto folder = attachments_dir();
  // The first file has a PNG signature but no extension, the second an id and an underscore before
  // its real name. The migration is expected to turn them into "photo.png" and "report.pdf".
  write_file(folder / "photo", "\x89PNG\r\n\x1a\n....");
  write_file(folder / "0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_report.pdf", "%PDF-1.7");
  std::filesystem::create_directories(file.parent_path());
  // Opened without init_database, so no migration runs on it yet. The connection is local and ends
  // with this function, before the caller starts storage on the same file.
  Database old = Database::open(file.string()).value();
  ASSERT_TRUE(old.exec(R"(
    CREATE TABLE groups (id TEXT PRIMARY KEY, name TEXT NOT NULL, order_index INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE ideas (id TEXT PRIMARY KEY, content TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
    CREATE TABLE attachments (id TEXT PRIMARY KEY, idea_id TEXT NOT NULL, file_path TEXT NOT NULL,
        file_type TEXT NOT NULL, created_at TEXT NOT NULL,
        FOREIGN KEY (idea_id) REFERENCES ideas(id) ON DELETE CASCADE);
    CREATE TABLE workmate_chats (id TEXT PRIMARY KEY, idea_id TEXT NOT NULL, title TEXT NOT NULL DEFAULT 'New Chat',
        created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
    CREATE TABLE workmate_messages (id TEXT PRIMARY KEY, chat_id TEXT NOT NULL, role TEXT NOT NULL,
        content TEXT NOT NULL, created_at TEXT NOT NULL);
    INSERT INTO groups VALUES ('g1', 'Kept', 0);
    INSERT INTO ideas VALUES ('i1', '{}', 't1', 't1');
    INSERT INTO ideas VALUES ('i2', '{}', 't2', 't2');
    INSERT INTO workmate_chats (id, idea_id, created_at, updated_at) VALUES ('c1', 'i1', 't', 't');
  )"));
  // The paths depend on the temporary data home, so they are bound and not written into the SQL
  // above.
  auto insert = old.prepare("INSERT INTO attachments VALUES (?1, 'i1', ?2, 'file', ?3)").value();
  insert.bind(1, "a1").bind(2, (folder / "photo").string()).bind(3, "t1");
  ASSERT_TRUE(insert.run());
  // SQLite refuses new bindings on a statement that has run and was not reset.
  ASSERT_TRUE(insert.reset());
  insert.bind(1, "a2").bind(2, (folder / "0b6c3e2a-61d4-4e0b-9a43-2f1d1e5b7c90_report.pdf").string()).bind(3, "t2");
  ASSERT_TRUE(insert.run());
}

TEST_F(DatabaseInit, AnOldSchemaMigratesToTheFreshOne) {
  // The expected schema comes from a real first start, so this test follows any later change to
  // the fresh tables without an edit.
  open();
  auto fresh = schema_of(*db_);
  close();

  // From here on db_file(), attachments_dir() and open() lead to a second, empty data home, so the
  // old tables do not collide with the ones just created.
  ScopedDataHome other_home;
  write_old_schema(db_file());
  Database& db = open();
  EXPECT_EQ(schema_of(db), fresh);
  EXPECT_EQ(detail::table_column_names(db, "ideas").value().back(), "group_id");
  // Rows that existed before the migration get the default of each added column: an empty creation
  // time and 0 for archived.
  EXPECT_EQ(column("SELECT created_at FROM groups"), std::vector<std::string>{""});
  EXPECT_EQ(column("SELECT archived FROM workmate_chats"), std::vector<std::string>{"0"});
  // The stored paths are compared in resolved form, since the temporary folder may itself be
  // reached through a symbolic link.
  const auto folder = std::filesystem::canonical(attachments_dir());
  EXPECT_EQ(column("SELECT file_path FROM attachments ORDER BY id"),
            (std::vector<std::string>{(folder / "photo.png").string(), (folder / "report.pdf").string()}));
  EXPECT_TRUE(std::filesystem::exists(folder / "photo.png"));
  EXPECT_TRUE(std::filesystem::exists(folder / "report.pdf"));

  // The added column carries no reference: a stale group id is stored, and the next start frees it.
  exec("UPDATE ideas SET group_id = 'gone' WHERE id = 'i1'");
  // The counterpart to 'gone': g1 exists, so the next start must leave this id alone.
  exec("UPDATE ideas SET group_id = 'g1' WHERE id = 'i2'");
  close();
  open();
  EXPECT_EQ(column("SELECT group_id FROM ideas ORDER BY id"), (std::vector<std::string>{"NULL", "g1"}));
  // Freeing a stale group id must not count as an edit of the idea, so i1 keeps its time t1.
  EXPECT_EQ(column("SELECT updated_at FROM ideas ORDER BY id"), (std::vector<std::string>{"t1", "t2"}));
}

// What the handed migration steps saw, in the order they ran.
std::vector<std::string> steps_run;

// The old workmate_chats ends with updated_at, so seeing "archived" as its last column proves that
// storage's own migration had already run.
Status first_step(Database& db) {
  steps_run.push_back("first after " + detail::table_column_names(db, "workmate_chats").value().back());
  return {};
}
Status second_step(Database&) {
  steps_run.push_back("second");
  return {};
}
Status failing_step(Database&) {
  steps_run.push_back("failing");
  return fail("the step failed");
}

// Storage's own steps have brought an old database up to date before the handed ones run.
TEST_F(DatabaseInit, HandedMigrationsRunInOrderAfterStoragesOwnAndAFailureFailsTheStart) {
  write_old_schema(db_file());
  steps_run.clear();
  const TableMigration in_order[] = {first_step, second_step};
  // The opened database is a temporary that is gone at the end of this statement, so the second
  // start below does not compete with it for the file.
  ASSERT_TRUE(init_database(in_order));
  EXPECT_EQ(steps_run, (std::vector<std::string>{"first after archived", "second"}));

  steps_run.clear();
  // The failing step comes first, so "second" missing from steps_run shows that the start stops at
  // the first error.
  const TableMigration failing[] = {failing_step, second_step};
  auto opened = init_database(failing);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "the step failed");
  EXPECT_EQ(steps_run, std::vector<std::string>{"failing"});
}

}  // namespace
