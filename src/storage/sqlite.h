#pragma once
// A small RAII layer over one SQLite connection: statements, binds and strict column readers.
// Error texts are SQLite's own messages, passed up unchanged.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

inline constexpr const char* no_rows_text = "Query returned no rows";

class Statement;

class Database {
 public:
  // Opens read-write, creating the file, with URI names and without SQLite's own mutex; busy timeout
  // 5000 ms and extended result codes.
  [[nodiscard]] static Result<Database> open(const std::string& path);
  // An in-memory database for tests.
  [[nodiscard]] static Result<Database> open_memory();

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  // Runs one or more statements without results.
  [[nodiscard]] Status exec(std::string_view sql);
  [[nodiscard]] Result<Statement> prepare(std::string_view sql);
  [[nodiscard]] int64_t changes() const;
  [[nodiscard]] std::string last_error() const;
  [[nodiscard]] sqlite3* raw() const { return handle_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : handle_(db) {}
  std::unique_ptr<sqlite3, Closer> handle_;
};

class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Binds by 1-based index. Each returns *this so binds chain; a bind error shows on the next step().
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, const std::optional<std::string>& text);

  // Advances: true when a row is ready, false when done.
  [[nodiscard]] Result<bool> step();
  // Runs to completion, ignoring rows.
  [[nodiscard]] Status run();
  [[nodiscard]] Status reset();

  // Strict readers: a NULL where a value is required, or a value of another type, is an error; so is a
  // TEXT value that is not valid UTF-8.
  [[nodiscard]] Result<std::string> text(int column) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_text(int column) const;
  [[nodiscard]] Result<int64_t> integer(int column) const;
  // An INTEGER within the signed 32-bit range; a value outside it is an out-of-range error.
  [[nodiscard]] Result<int32_t> integer32(int column) const;
  [[nodiscard]] bool is_null(int column) const;

 private:
  friend class Database;
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), handle_(stmt) {}
  std::string column_error(int column, const char* wanted) const;
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> handle_;
  int bind_error_ = SQLITE_OK;
};

// Runs a query expected to give exactly one row; no row fails with `no_rows_text`.
template <class Row, class Reader>
[[nodiscard]] Result<Row> query_one(Statement& stmt, Reader&& read) {
  bool has_row = TRY(stmt.step());
  if (!has_row) return fail(no_rows_text);
  return read(stmt);
}

// Reads every row with `read`; the first row that cannot be read ends the reading with its error.
template <class Row, class Reader>
[[nodiscard]] Result<std::vector<Row>> query_all(Statement& stmt, Reader&& read) {
  std::vector<Row> rows;
  while (TRY(stmt.step())) rows.push_back(TRY(read(stmt)));
  return rows;
}
