#pragma once
// In-place migrations. There is no schema version: each step looks at the database as it is and changes
// only what is still missing, so a current database passes through unchanged. No step runs in a
// transaction; the first failing statement ends the start-up.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "storage/sqlite.h"

inline namespace storage {

// ideas.group_id and groups.created_at for a database from before those columns.
[[nodiscard]] Status migrate_idea_tables(Database& db);
// Frees ideas whose group no longer exists; a database whose group_id came from the migration has no
// foreign key to clear them. updated_at stays.
[[nodiscard]] Status reset_orphaned_group_ids(Database& db);
// workmate_messages.metadata and workmate_chats.archived, which every database gets here.
[[nodiscard]] Status migrate_workmate_tables(Database& db);

}  // namespace storage

// For the tests of migrations.cpp only.
namespace detail {

// The table's column names in their order, from its table_info pragma. A row whose name cannot be read
// is skipped and a failure while stepping keeps the names read so far; only a failure to prepare is an
// error. `table` is one of the program's own table names, never outside input.
[[nodiscard]] Result<std::vector<std::string>> table_column_names(Database& db, std::string_view table);

}  // namespace detail
