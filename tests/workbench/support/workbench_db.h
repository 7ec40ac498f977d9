#pragma once
// A real SQLite file in a temporary folder with the tables as a new database gets them, migrated.
#include <memory>
#include <string>

#include "core/guarded.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

// The CREATE statements of a new database (groups, ideas, attachments, app_settings and the five
// Workbench tables), each "IF NOT EXISTS".
extern const char* const workbench_test_schema;

class WorkbenchDb {
 public:
  // Opens, enforces foreign keys, creates the tables and runs the Workbench migration.
  WorkbenchDb();
  [[nodiscard]] Guarded<Database>& guarded() { return *db_; }
  [[nodiscard]] std::shared_ptr<Guarded<Database>> shared() { return db_; }
  // Runs statements directly (fixtures, checks), failing the test on an error.
  void exec(const std::string& sql);
  // The first column of the first row as text ("" without a row).
  [[nodiscard]] std::string scalar(const std::string& sql);
  // Inserts an idea and returns its id.
  std::string add_idea();
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  TempDir dir_;
  std::filesystem::path file_;
  std::shared_ptr<Guarded<Database>> db_;
};

// Opens a database file without creating any table.
[[nodiscard]] Database open_raw_database(const std::filesystem::path& file);
