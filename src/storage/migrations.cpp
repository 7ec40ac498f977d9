/*
 * Adds missing columns to older tables and clears group references that lead nowhere. Each column
 * step reads the table's present columns first and alters the table only when the name is absent,
 * so it can run on every start.
 */
#include "storage/migrations.h"

#include <algorithm>

inline namespace storage {

namespace {

Status add_column_if_missing(Database& db, std::string_view table, std::string_view column,
                             std::string_view alter_statement) {
  auto columns = TRY(detail::table_column_names(db, table));
  // SQLite refuses to add a column that already exists, so a repeated start must stop here.
  if (std::find(columns.begin(), columns.end(), column) != columns.end()) return {};
  return db.exec(alter_statement);
}

}  // namespace

Status migrate_idea_tables(Database& db) {
  // Must come before the index below, which names the column.
  TRY(add_column_if_missing(db, "ideas", "group_id", "ALTER TABLE ideas ADD COLUMN group_id TEXT"));
  // Each start looks for ideas of deleted groups (reset_orphaned_group_ids): in the index, not in every idea.
  TRY(db.exec("CREATE INDEX IF NOT EXISTS idx_ideas_group_id ON ideas(group_id)"));
  // SQLite accepts a new NOT NULL column only with a default that is not NULL; existing groups get
  // the empty text.
  TRY(add_column_if_missing(db, "groups", "created_at",
                            "ALTER TABLE groups ADD COLUMN created_at TEXT NOT NULL DEFAULT ''"));
  return {};
}

Status reset_orphaned_group_ids(Database& db) {
  return db.exec(
      "UPDATE ideas SET group_id = NULL WHERE group_id IS NOT NULL AND group_id NOT IN (SELECT id FROM groups)");
}

Status migrate_workmate_tables(Database& db) {
  TRY(add_column_if_missing(db, "workmate_messages", "metadata",
                            "ALTER TABLE workmate_messages ADD COLUMN metadata TEXT"));
  TRY(add_column_if_missing(db, "workmate_chats", "archived",
                            "ALTER TABLE workmate_chats ADD COLUMN archived INTEGER NOT NULL DEFAULT 0"));
  return {};
}

}  // namespace storage

Result<std::vector<std::string>> detail::table_column_names(Database& db, std::string_view table) {
  auto stmt = TRY(db.prepare("PRAGMA table_info(" + std::string(table) + ")"));
  std::vector<std::string> names;
  for (;;) {
    auto has_row = stmt.step();
    if (!has_row || !*has_row) break;
    // In table_info rows, column 0 is the position and column 1 the name.
    if (auto name = stmt.text(1)) names.push_back(std::move(*name));
  }
  return names;
}
