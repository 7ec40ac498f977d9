#pragma once
#include "core/result.h"
#include "storage/sqlite.h"

// Brings the five Workbench tables to their current form; called once by init_database.
[[nodiscard]] Status migrate_workbench_tables(Database& db);
