#pragma once
// Brings the five Workbench tables of an older database to their current form; the program hands it to
// init_database, which runs it after the tables exist. A second run on a current database changes nothing.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "storage/sqlite.h"

[[nodiscard]] Status migrate_workbench_tables(Database& db);

// The column names of a "PRAGMA table_info(...)" statement; what cannot be read is left out.
[[nodiscard]] std::vector<std::string> collect_table_info_rows(Statement& table_info);
// Fills the empty workspace key of chats and runs from their workbench's linked folder.
[[nodiscard]] Status backfill_workspace_keys(Database& db);
// Whether one of the table's foreign keys names the parent table "workbenches".
[[nodiscard]] Result<bool> references_workbenches(Database& db, std::string_view table);
// Rebuild the table without its foreign key to workbenches, keeping every row, in one transaction.
[[nodiscard]] Status rebuild_workbench_chats_table(Database& db);
[[nodiscard]] Status rebuild_workbench_runs_table(Database& db);
