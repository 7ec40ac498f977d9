#pragma once
// Runs a benchmark's body in a temporary folder that is also the data home, removed afterwards; a
// failure is printed and gives exit code 1.
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

inline int run_in_temp_data_home(const std::function<void(const std::filesystem::path& root)>& body) {
  std::string pattern = (std::filesystem::temp_directory_path() / "elvora-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  std::filesystem::path root = pattern;
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  int exit_code = 0;
  try {
    body(root);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "benchmark failed: %s\n", error.what());
    exit_code = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return exit_code;
}
