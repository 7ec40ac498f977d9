/*
 * Creates the tables and the index behind the ideas listing. The CREATE statements sit as text in
 * one constant array, and create_tables passes them one by one to Database::exec, stopping at the
 * first error. As each says IF NOT EXISTS, running them on a filled database leaves its tables and
 * rows alone, and for the same reason an edit to a column here does not reach a table that already
 * exists.
 */
#include "storage/schema.h"

#include <array>

// Deleting an idea takes its attachments and workbenches along, while deleting a group keeps its
// ideas and only clears their group_id. SQLite applies these ON DELETE rules only on a connection
// whose foreign_keys setting is on. The idea_id of workmate_chats and the workbench_id of
// workbench_chats and workbench_runs have no foreign key, so no rule here removes those rows with
// their parent.
inline namespace storage {

namespace {

// The order matters only for readers of the file; references are resolved lazily by SQLite.
constexpr std::array<const char*, 11> create_statements = {
    R"(CREATE TABLE IF NOT EXISTS groups (
        id TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        order_index INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS ideas (
        id TEXT PRIMARY KEY,
        content TEXT NOT NULL,
        group_id TEXT,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        FOREIGN KEY (group_id) REFERENCES groups(id) ON DELETE SET NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS attachments (
        id TEXT PRIMARY KEY,
        idea_id TEXT NOT NULL,
        file_path TEXT NOT NULL,
        file_type TEXT NOT NULL,
        created_at TEXT NOT NULL,
        FOREIGN KEY (idea_id) REFERENCES ideas(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS workmate_chats (
        id TEXT PRIMARY KEY,
        idea_id TEXT NOT NULL,
        title TEXT NOT NULL DEFAULT 'New Chat',
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS workmate_messages (
        id TEXT PRIMARY KEY,
        chat_id TEXT NOT NULL,
        role TEXT NOT NULL,
        content TEXT NOT NULL,
        created_at TEXT NOT NULL,
        FOREIGN KEY (chat_id) REFERENCES workmate_chats(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS workbench_chats (
        id TEXT PRIMARY KEY,
        workbench_id TEXT NOT NULL,
        workspace_key TEXT NOT NULL DEFAULT '',
        title TEXT NOT NULL DEFAULT 'New Chat',
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS workbench_messages (
        id TEXT PRIMARY KEY,
        chat_id TEXT NOT NULL,
        role TEXT NOT NULL,
        content TEXT NOT NULL,
        metadata TEXT,
        created_at TEXT NOT NULL,
        FOREIGN KEY (chat_id) REFERENCES workbench_chats(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS workbenches (
        id TEXT PRIMARY KEY,
        idea_id TEXT NOT NULL,
        title TEXT NOT NULL,
        workspace_json TEXT NOT NULL,
        ui_state_json TEXT NOT NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        FOREIGN KEY (idea_id) REFERENCES ideas(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS workbench_runs (
        id TEXT PRIMARY KEY,
        workbench_id TEXT NOT NULL,
        workspace_key TEXT NOT NULL DEFAULT '',
        chat_id TEXT,
        user_message_id TEXT,
        assistant_message_id TEXT,
        provider TEXT NOT NULL,
        prompt TEXT NOT NULL,
        status TEXT NOT NULL,
        session_id TEXT,
        summary TEXT,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS workbench_run_events (
        id TEXT PRIMARY KEY,
        run_id TEXT NOT NULL,
        sequence INTEGER NOT NULL,
        event_type TEXT NOT NULL,
        payload TEXT NOT NULL,
        created_at TEXT NOT NULL,
        FOREIGN KEY (run_id) REFERENCES workbench_runs(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS app_settings (
        key TEXT PRIMARY KEY,
        value TEXT NOT NULL,
        updated_at TEXT NOT NULL
    ))",
};

}  // namespace

// Opens no transaction itself: without one from the caller, a failure midway leaves the earlier
// tables in place, and a second call passes over them and creates the rest.
Status create_tables(Database& db) {
  // The loop must finish before the index is made, since the index needs the ideas table. Its
  // second column, id, gives ideas with the same created_at a fixed order, which paging relies on.
  for (const char* statement : create_statements) TRY(db.exec(statement));
  // The home page lists ideas newest first, a page at a time.
  TRY(db.exec("CREATE INDEX IF NOT EXISTS idx_ideas_created_at_id ON ideas(created_at, id)"));
  return {};
}

}  // namespace storage
