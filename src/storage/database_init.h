#pragma once
// Opening ideas.db at start-up: the one connection of the program.
#include <span>

#include "core/result.h"
#include "storage/sqlite.h"

inline namespace storage {

// A subsystem's own step that brings its tables of an older database to their current form.
using TableMigration = Status (*)(Database& db);

// Opens `$LOCALDATA/elvora/ideas.db` (creating the folder), switches foreign keys on, creates the missing
// tables and runs the migrations of storage, then `later` in their order, then the attachment-file
// repair. The first failing statement closes the connection and returns its error; what earlier
// statements changed stays.
[[nodiscard]] Result<Database> init_database(std::span<const TableMigration> later = {});

}  // namespace storage
