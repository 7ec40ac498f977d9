/*
 * Opens the database and brings it to its current form in one fixed sequence; each TRY leaves at
 * the first failure, so later steps can rely on the earlier ones.
 */
#include "storage/database_init.h"

#include <filesystem>

#include "core/paths.h"
#include "storage/attachment_repair.h"
#include "storage/migrations.h"
#include "storage/schema.h"
#include "core/text_decoding.h"
#include "core/utf8.h"

inline namespace storage {

Result<Database> init_database(std::span<const TableMigration> later) {
  const std::filesystem::path folder = paths::elvora_data_dir();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);  // a missing folder shows when opening

  const std::string file = (folder / "ideas.db").string();
  if (!is_utf8(file)) return fail("Invalid path: " + decode_utf8_replacing(file));
  Database db = TRY(Database::open(file));
  TRY(db.exec("PRAGMA foreign_keys = ON"));
  TRY(create_tables(db));
  TRY(migrate_idea_tables(db));
  // Must follow migrate_idea_tables, which adds ideas.group_id to an older database; without that
  // column this update would fail.
  TRY(reset_orphaned_group_ids(db));
  TRY(migrate_workmate_tables(db));
  for (TableMigration migrate : later) TRY(migrate(db));
  TRY(repair_attachment_files(db));
  return db;
}

}  // namespace storage
