/*
 * Upgrades the Workbench tables in place by adding columns, filling workspace keys, replacing
 * tables that still reference workbenches, and creating indexes. The chat and run tables are each
 * described by a Rebuild value, which both the recovery of a leftover table and the rebuild itself
 * use. Those two steps run in a transaction per table, so a failure leaves that table as it was.
 * Each step looks at the database's present state before acting, which lets an interrupted
 * migration be run again from the start.
 */
#include "workbench/store/workbench_migration.h"

#include <algorithm>

#include <fmt/format.h>

#include "workbench/store/workbench_records.h"

namespace {

// The entries of `columns` and `copied` must match in number and order, because the INSERT pairs
// them by position. The table that `create_new` makes must be called `table` plus "_new", the name
// the rebuild fills and then renames.
struct Rebuild {
  std::string_view table;
  std::string_view create_new;  // the current form, without any foreign key
  std::vector<std::string_view> columns;
  std::string_view copied;  // the SELECT list that fills the columns from the old table
};

// COALESCE turns a null `archived` from the old table into 0; the new column is NOT NULL, so a
// null would fail the whole copy.
const Rebuild chats_rebuild{
    "workbench_chats",
    "CREATE TABLE workbench_chats_new (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  workbench_id TEXT NOT NULL,\n"
    "  workspace_key TEXT NOT NULL DEFAULT '',\n"
    "  title TEXT NOT NULL DEFAULT 'New Chat',\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL,\n"
    "  archived INTEGER NOT NULL DEFAULT 0\n"
    ")",
    {"id", "workbench_id", "workspace_key", "title", "created_at", "updated_at", "archived"},
    "id, workbench_id, workspace_key, title, created_at, updated_at, COALESCE(archived, 0)",
};

// The values are copied as they are: a null in a column that is NOT NULL here fails the INSERT and
// rolls the rebuild back.
const Rebuild runs_rebuild{
    "workbench_runs",
    "CREATE TABLE workbench_runs_new (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  workbench_id TEXT NOT NULL,\n"
    "  workspace_key TEXT NOT NULL DEFAULT '',\n"
    "  chat_id TEXT,\n"
    "  user_message_id TEXT,\n"
    "  assistant_message_id TEXT,\n"
    "  provider TEXT NOT NULL,\n"
    "  prompt TEXT NOT NULL,\n"
    "  status TEXT NOT NULL,\n"
    "  session_id TEXT,\n"
    "  summary TEXT,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ")",
    {"id", "workbench_id", "workspace_key", "chat_id", "user_message_id", "assistant_message_id", "provider",
     "prompt", "status", "session_id", "summary", "created_at", "updated_at"},
    "id, workbench_id, workspace_key, chat_id, user_message_id, assistant_message_id, provider, prompt, status, "
    "session_id, summary, created_at, updated_at",
};

// These run after the rebuilds because dropping a table drops its indexes too. IF NOT EXISTS makes
// them harmless on a database that already has them.
constexpr const char* index_statements[] = {
    "CREATE INDEX IF NOT EXISTS idx_workbenches_idea_id ON workbenches(idea_id)",
    "CREATE INDEX IF NOT EXISTS idx_workbench_chats_workbench_id ON workbench_chats(workbench_id)",
    "CREATE INDEX IF NOT EXISTS idx_workbench_chats_workspace_key_archived ON workbench_chats(workspace_key, archived, "
    "updated_at)",
    "CREATE INDEX IF NOT EXISTS idx_workbench_messages_chat_id_created_at ON workbench_messages(chat_id, created_at)",
    "CREATE INDEX IF NOT EXISTS idx_workbench_runs_workbench_id ON workbench_runs(workbench_id)",
    "CREATE INDEX IF NOT EXISTS idx_workbench_runs_workspace_key ON workbench_runs(workspace_key, created_at)",
    "CREATE INDEX IF NOT EXISTS idx_workbench_runs_chat_id ON workbench_runs(chat_id)",
    "CREATE INDEX IF NOT EXISTS idx_workbench_run_events_run_id_seq ON workbench_run_events(run_id, sequence)",
};

std::string join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view part : parts) out += (out.empty() ? "" : ", ") + std::string(part);
  return out;
}

std::vector<std::string> collect_table_info_rows(Statement& table_info);

std::vector<std::string> column_names(Database& db, std::string_view table) {
  auto info = db.prepare(fmt::format("PRAGMA table_info({})", table));
  if (!info) return {};
  return collect_table_info_rows(*info);
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Adds each missing column, judged by the column list as it was before any of them was added.
Status add_missing_columns(Database& db, std::string_view table,
                           std::initializer_list<std::pair<std::string_view, std::string_view>> wanted) {
  std::vector<std::string> existing = column_names(db, table);
  // No columns means there is no such table to alter, which is not treated as an error.
  if (existing.empty()) return {};
  for (const auto& [name, declaration] : wanted)
    if (!contains(existing, name)) TRY(db.exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, name, declaration)));
  return {};
}

Result<bool> table_exists(Database& db, std::string_view name) {
  auto query = TRY(db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  query.bind(1, name);
  // step gives true when a row came back, so the answer is whether such a row exists.
  return query.step();
}

// Runs `steps` in one transaction with foreign-key enforcement off: dropping the old chat or run table
// must not cascade into the messages or run events, and SQLite ignores that setting inside a
// transaction, so it is switched around it. A failure rolls every step back.
template <class Steps>
Status in_rebuild_transaction(Database& db, Steps&& steps) {
  TRY(db.exec("PRAGMA foreign_keys=OFF"));
  // The lambda catches every early return of TRY, so enforcement is switched back on below whether
  // the steps worked or not.
  Status done = [&]() -> Status {
    TRY(db.exec("BEGIN"));
    Status body = steps();
    // A failed COMMIT lands in `body` too, so it is followed by a ROLLBACK like any failed step.
    if (body) body = db.exec("COMMIT");
    if (!body) (void)db.exec("ROLLBACK");
    return body;
  }();
  Status restored = db.exec("PRAGMA foreign_keys=ON");
  // The error of the steps wins over one from restoring the setting, since it tells what went
  // wrong first.
  if (!done) return done;
  return restored;
}

// A "_new" table left by an interrupted rebuild of an earlier version may hold the only copy of the rows
// (when the old table had already been dropped): merge what the current table lacks, then drop it.
Status recover_leftover_table(Database& db, const Rebuild& rebuild) {
  std::string leftover = std::string(rebuild.table) + "_new";
  if (!TRY(table_exists(db, leftover))) return {};
  std::vector<std::string> present = column_names(db, leftover);
  // The leftover may lack some columns, so only those it shares with the current form are copied;
  // the others take their defaults.
  std::vector<std::string_view> common;
  for (std::string_view column : rebuild.columns)
    if (contains(present, column)) common.push_back(column);
  return in_rebuild_transaction(db, [&]() -> Status {
    if (contains(present, "id")) {
      std::string columns = join(common);
      // OR IGNORE skips ids the current table already holds. With a and b in the current table and
      // b and c in the leftover, only c is added and the current b stays.
      TRY(db.exec(fmt::format("INSERT OR IGNORE INTO {} ({}) SELECT {} FROM {}", rebuild.table, columns, columns,
                              leftover)));
    }
    return db.exec(fmt::format("DROP TABLE {}", leftover));
  });
}

// The old table is dropped before the rename so that its name is free. Renaming the old one out of
// the way instead could make foreign keys in other tables follow it to the new name.
Status rebuild_table(Database& db, const Rebuild& rebuild) {
  return in_rebuild_transaction(db, [&]() -> Status {
    // A table of this name would make the CREATE fail. Its rows are lost here, so
    // recover_leftover_table has to run first.
    TRY(db.exec(fmt::format("DROP TABLE IF EXISTS {}_new", rebuild.table)));
    TRY(db.exec(rebuild.create_new));
    TRY(db.exec(fmt::format("INSERT INTO {}_new ({}) SELECT {} FROM {}", rebuild.table, join(rebuild.columns),
                            rebuild.copied, rebuild.table)));
    TRY(db.exec(fmt::format("DROP TABLE {}", rebuild.table)));
    return db.exec(fmt::format("ALTER TABLE {}_new RENAME TO {}", rebuild.table, rebuild.table));
  });
}

// The column names of a "PRAGMA table_info(...)" statement; what cannot be read is left out.
std::vector<std::string> collect_table_info_rows(Statement& table_info) {
  std::vector<std::string> names;
  for (;;) {
    auto row = table_info.step();
    if (!row || !*row) break;
    // Column 1 of a table_info row is the column's name; column 0 is its position.
    if (auto name = table_info.text(1)) names.push_back(std::move(*name));
  }
  return names;
}

Status backfill_workspace_keys(Database& db) {
  // All rows are read into memory and the query is closed by the inner block before any update
  // starts, so no read is open while the writes run.
  std::vector<std::pair<std::string, std::string>> workbenches;
  {
    auto query = TRY(db.prepare("SELECT id, workspace_json FROM workbenches"));
    while (TRY(query.step())) {
      std::string id = TRY(query.text(0));
      std::string workspace_json = TRY(query.text(1));
      workbenches.emplace_back(std::move(id), std::move(workspace_json));
    }
  }
  for (const auto& [id, workspace_json] : workbenches) {
    std::string key = workspace_key_from_json(workspace_json);
    // A workbench whose JSON gives no key leaves its chats and runs with an empty one.
    if (key.empty()) continue;
    for (const char* table : {"workbench_chats", "workbench_runs"}) {
      // Only empty keys are filled: rows that already carry a key keep it, even if their workbench
      // now points to another folder.
      auto update = TRY(db.prepare(fmt::format("UPDATE {}\nSET workspace_key = ?1\nWHERE workbench_id = ?2 AND "
                                               "workspace_key = ''",
                                               table)));
      update.bind(1, key).bind(2, id);
      TRY(update.run());
    }
  }
  return {};
}

Result<bool> references_workbenches(Database& db, std::string_view table) {
  auto keys = TRY(db.prepare(fmt::format("PRAGMA foreign_key_list({})", table)));
  // Column 2 of a foreign_key_list row is the table the key refers to.
  while (TRY(keys.step()))
    if (TRY(keys.text(2)) == "workbenches") return true;
  return false;
}

Status rebuild_workbench_chats_table(Database& db) { return rebuild_table(db, chats_rebuild); }

Status rebuild_workbench_runs_table(Database& db) { return rebuild_table(db, runs_rebuild); }

}  // namespace

// Columns come first because the later steps name them: the backfill writes workspace_key, and the
// rebuilds select every column in their lists.
Status migrate_workbench_tables(Database& db) {
  TRY(add_missing_columns(db, "workbench_messages", {{"metadata", "TEXT"}}));
  TRY(add_missing_columns(db, "workbench_runs",
                          {{"chat_id", "TEXT"},
                           {"user_message_id", "TEXT"},
                           {"assistant_message_id", "TEXT"},
                           {"workspace_key", "TEXT NOT NULL DEFAULT ''"}}));
  TRY(add_missing_columns(db, "workbench_chats",
                          {{"archived", "INTEGER NOT NULL DEFAULT 0"}, {"workspace_key", "TEXT NOT NULL DEFAULT ''"}}));
  // Recovery stands before the backfill so that rows merged from a leftover table get their
  // workspace key as well.
  TRY(recover_leftover_table(db, chats_rebuild));
  TRY(recover_leftover_table(db, runs_rebuild));
  TRY(backfill_workspace_keys(db));
  // A foreign key to workbenches marks the old form. The rebuilt table has none, so the next run
  // skips this step.
  if (TRY(references_workbenches(db, "workbench_chats"))) TRY(rebuild_workbench_chats_table(db));
  if (TRY(references_workbenches(db, "workbench_runs"))) TRY(rebuild_workbench_runs_table(db));
  for (const char* statement : index_statements) TRY(db.exec(statement));
  return {};
}
