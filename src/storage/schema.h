#pragma once
// The tables of ideas.db as a new database gets them. Columns that migrations add (workmate_chats
// archived, workmate_messages metadata) are in no CREATE statement, so every database ends with them last.
#include "core/result.h"
#include "storage/sqlite.h"

inline namespace storage {

// The eleven "CREATE TABLE IF NOT EXISTS" statements, each run on its own, in their fixed order, then the
// index of the ideas listing.
[[nodiscard]] Status create_tables(Database& db);

}  // namespace storage
