#pragma once
// A real database in a temporary data home, a recording host and the import's state parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/guarded.h"
#include "exchange/import_control.h"
#include "exchange/import_progress.h"
#include "exchange/vsq_import.h"
#include "platform/fake/fake_host.h"
#include "storage/records.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

class FixedFreeSpace : public FreeSpaceProbe {
 public:
  explicit FixedFreeSpace(std::optional<uint64_t> bytes = std::nullopt) : bytes(bytes) {}
  std::optional<uint64_t> available_bytes(const std::filesystem::path&) const override { return bytes; }
  std::optional<uint64_t> bytes;
};

class ExchangeTest : public ::testing::Test {
 protected:
  ExchangeTest();

  // An idea stored with `content`, and one attachment row per file path (the files are not touched).
  Idea store_idea(const std::string& content, const std::vector<std::pair<std::string, std::string>>& files = {});
  Result<Idea> import(const std::filesystem::path& archive, std::optional<std::string> group_id = std::nullopt,
                      std::optional<std::string> import_id = std::string("import-1"));
  [[nodiscard]] std::vector<Idea> all_ideas();
  // Names in the attachments folder, hidden ones (staging folders) included.
  [[nodiscard]] std::vector<std::string> attachment_folder_names();
  // The phases of the progress events sent so far, "extracting" with its current file when it has one.
  [[nodiscard]] std::vector<std::string> progress_phases();

  ScopedDataHome data_home;
  TempDir work;
  Guarded<Database> db;
  FakeHost host;
  CancelledImports cancelled;
  FixedFreeSpace free_space;
  std::function<void(ImportCheckpoint)> before_cancel_test;
  // Every piece is announced unless a test spaces them.
  std::chrono::milliseconds progress_interval{0};
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};
