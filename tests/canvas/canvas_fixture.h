#pragma once
// A data home of its own with the database opened in it, the managed folders and a recording host.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/guarded.h"
#include "core/paths.h"
#include "platform/fake/fake_host.h"
#include "storage/database_init.h"
#include "storage/file_names.h"
#include "support/temp_dir.h"

class CanvasTest : public ::testing::Test {
 protected:
  CanvasTest() : db_(init_database().value()) {}

  std::filesystem::path attachments() const { return attachments_dir(); }
  std::filesystem::path paste_temp() const { return paths::elvora_data_dir() / "paste-temp"; }
  std::filesystem::path pdfs() const { return paths::app_local_data_dir() / "webview-pdfs"; }

  // Writes a file (making its folder) and returns its canonical path as text.
  std::string make_file(const std::filesystem::path& path, const std::string& bytes = "x") {
    write_file(path, bytes);
    return std::filesystem::canonical(path).string();
  }
  void exec(const std::string& sql) {
    auto held = db_.lock().value();
    ASSERT_TRUE(held->exec(sql)) << sql;
  }

  ScopedDataHome home_;
  Guarded<Database> db_;
  FakeHost host_;
};
