/*
 * Wraps a SQLite connection and its prepared statements in owning types that report failure
 * through Result and Status. Database::prepare hands out a Statement, which is bound, stepped, and
 * then read column by column while a row is current. A failed bind is remembered in bind_error_
 * and comes out at the next step, so binds can be chained unchecked. A Statement also holds the
 * raw connection pointer for its error texts, so it must be used while that connection is open;
 * moving the Database object does not change the pointer.
 */
#include "storage/sqlite.h"

#include <fmt/format.h>

#include <limits>

#include "storage/code_points.h"

Result<Database> Database::open(const std::string& path) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves locking to the caller: two threads must not use this connection or its
  // statements at the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed; it
    // is null only when SQLite could not allocate one. The message is copied before the close
    // because its memory belongs to the connection.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(message);
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Result<Database> Database::open_memory() { return open(":memory:"); }

Status Database::exec(std::string_view sql) {
  // sqlite3_exec needs text ending in a zero byte, which a string_view does not promise.
  std::string owned(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(handle_.get(), owned.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(handle_.get());
    sqlite3_free(message);
    return fail(text);
  }
  return {};
}

// The length is passed along, so the text needs no terminator. The tail pointer is null, so only
// the first statement in the text is compiled and the rest is ignored without an error.
Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite3_errmsg(handle_.get()));
  return Statement(handle_.get(), stmt);
}

// Counts the rows of the latest finished INSERT, UPDATE or DELETE, without those removed by a
// cascade, so read it before the next write.
int64_t Database::changes() const { return sqlite3_changes64(handle_.get()); }

std::string Database::last_error() const { return sqlite3_errmsg(handle_.get()); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go away before
  // step(). Only the first bind error is kept, as later ones could hide the cause.
  int rc = sqlite3_bind_text64(handle_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(handle_.get(), index, value);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, double value) {
  int rc = sqlite3_bind_double(handle_.get(), index, value);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  int rc = sqlite3_bind_null(handle_.get(), index);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind(index, nullptr);
}

Result<bool> Statement::step() {
  // bind_error_ is not cleared by reset(), so after a failed bind the statement keeps failing
  // here.
  if (bind_error_ != SQLITE_OK) return fail(sqlite3_errstr(bind_error_));
  int rc = sqlite3_step(handle_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite3_errmsg(db_));
}

Status Statement::run() {
  while (TRY(step())) {
  }
  return {};
}

// Makes the statement ready to run again with its bound values kept. SQLite repeats the error of a
// failed last step here, so a failure can mean that step and not the reset.
Status Statement::reset() {
  if (sqlite3_reset(handle_.get()) != SQLITE_OK) return fail(sqlite3_errmsg(db_));
  return {};
}

bool Statement::is_null(int column) const { return sqlite3_column_type(handle_.get(), column) == SQLITE_NULL; }

std::string Statement::column_error(int column, const char* wanted) const {
  const char* name = sqlite3_column_name(handle_.get(), column);
  // Indexed by SQLite's type codes 1 to 5, so the order is fixed. A NULL in column 2, title, read
  // as text gives "Invalid column type Null at index: 2, name: title (expected Text)".
  const char* types[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
  int type = sqlite3_column_type(handle_.get(), column);
  return fmt::format("Invalid column type {} at index: {}, name: {} (expected {})",
                     type >= 1 && type <= 5 ? types[type] : "Unknown", column, name ? name : "", wanted);
}

Result<std::string> Statement::text(int column) const {
  // Checked first because sqlite3_column_text would convert a number to text instead of failing.
  if (sqlite3_column_type(handle_.get(), column) != SQLITE_TEXT) return fail(column_error(column, "Text"));
  auto* bytes = sqlite3_column_text(handle_.get(), column);
  // Asked for after the text, so that it is the size of that UTF-8 form; using it keeps zero bytes
  // inside the value.
  int size = sqlite3_column_bytes(handle_.get(), column);
  std::string value(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  if (!is_well_formed_utf8(value)) {
    const char* name = sqlite3_column_name(handle_.get(), column);
    return fail(fmt::format("Invalid UTF-8 text at index: {}, name: {}", column, name ? name : ""));
  }
  return value;
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (is_null(column)) return std::optional<std::string>();
  return TRY(text(column));
}

Result<int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(handle_.get(), column) != SQLITE_INTEGER) return fail(column_error(column, "Integer"));
  return sqlite3_column_int64(handle_.get(), column);
}

Result<int32_t> Statement::integer32(int column) const {
  int64_t value = TRY(integer(column));
  // 2147483647 passes and 2147483648 fails, where the bare cast would change the value.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return fail(fmt::format("Integer {} out of range at index {}", value, column));
  return static_cast<int32_t>(value);
}

