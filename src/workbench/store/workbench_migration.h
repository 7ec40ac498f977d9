#pragma once
// Brings the five Workbench tables of an older database to their current form; the program hands it to
// init_database, which runs it after the tables exist. A second run on a current database changes nothing.
#include "core/result.h"
#include "storage/sqlite.h"

[[nodiscard]] Status migrate_workbench_tables(Database& db);

