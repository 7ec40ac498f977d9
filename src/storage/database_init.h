#pragma once
// Opening ideas.db at start-up: the one connection of the program.
#include "core/result.h"
#include "storage/sqlite.h"

inline namespace storage {

// Opens `$LOCALDATA/elvora/ideas.db` (creating the folder), switches foreign keys on, creates the missing
// tables and runs the migrations and the attachment-file repair, in that order. The first failing
// statement closes the connection and returns its error; what earlier statements changed stays.
[[nodiscard]] Result<Database> init_database();

}  // namespace storage
