#pragma once
// A data home of its own and the database opened in it, as at start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.h"
#include "storage/database_init.h"
#include "storage/file_names.h"
#include "support/temp_dir.h"

class StorageTest : public ::testing::Test {
 protected:
  Database& open() {
    auto opened = init_database();
    if (!opened) throw std::runtime_error("init_database failed: " + opened.error());
    db_.emplace(std::move(*opened));
    return *db_;
  }
  void close() { db_.reset(); }
  std::filesystem::path db_file() const { return paths::elvora_data_dir() / "ideas.db"; }

  // Every value of column 0 of a query as text: "NULL" for null, integers in decimal.
  std::vector<std::string> column(const std::string& sql) {
    auto stmt = db_->prepare(sql).value();
    std::vector<std::string> out;
    while (stmt.step().value()) {
      if (stmt.is_null(0)) out.push_back("NULL");
      else if (auto number = stmt.integer(0)) out.push_back(std::to_string(*number));
      else out.push_back(stmt.text(0).value());
    }
    return out;
  }
  void exec(const std::string& sql) { ASSERT_TRUE(db_->exec(sql)) << sql; }

  ScopedDataHome home_;
  std::optional<Database> db_;
};
