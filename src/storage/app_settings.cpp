/*
 * Reads, writes and deletes single app_settings rows by key, passing keys and values as bound
 * parameters so that quotes in them cannot alter the SQL.
 */
#include "storage/app_settings.h"

#include "core/time.h"

inline namespace storage {

Result<std::optional<std::string>> get_app_setting(Database& db, std::string_view key) {
  auto stmt = TRY(db.prepare("SELECT value FROM app_settings WHERE key = ?1"));
  stmt.bind(1, key);
  if (!TRY(stmt.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(stmt.text(0)));
}

Status set_app_setting(Database& db, std::string_view key, std::string_view value) {
  // `excluded` is the row that could not be inserted: writing "a" twice leaves one row with the
  // second value and time. The clause relies on `key` being unique.
  auto stmt = TRY(db.prepare(
      "INSERT INTO app_settings (key, value, updated_at)\n"
      "VALUES (?1, ?2, ?3)\n"
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at"));
  stmt.bind(1, key).bind(2, value).bind(3, now_rfc3339());
  return stmt.run();
}

Status delete_app_setting(Database& db, std::string_view key) {
  auto stmt = TRY(db.prepare("DELETE FROM app_settings WHERE key = ?1"));
  stmt.bind(1, key);
  return stmt.run();
}

}  // namespace storage
