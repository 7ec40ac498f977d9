/*
 * Sets up the temporary tree that a fuzz target works in and ends the process when an expectation
 * fails. The constructor redirects the environment, so it has to run before the code under test
 * reads those variables.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

FuzzStaging::FuzzStaging() {
  std::string pattern = (fs::temp_directory_path() / "elvora-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) fuzz_expect(false, "mkdtemp failed");
  root_ = pattern;
  data_home_ = root_ / "a" / "b" / "c" / "data";
  scratch_ = root_ / "a" / "b" / "c" / "tmp";
  fs::create_directories(data_home_);
  fs::create_directories(scratch_);
  setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
  setenv("TMPDIR", scratch_.c_str(), 1);
  setenv("HOME", (root_ / "a" / "b" / "c").c_str(), 1);
}

void FuzzStaging::check(const std::function<bool(const fs::path&)>& allowed) const {
  std::error_code error;
  for (fs::recursive_directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory(error)) continue;
    if (!allowed(it->path())) {
      std::fprintf(stderr, "written outside the staging folder: %s\n", it->path().c_str());
      std::abort();
    }
  }
}

bool lies_in(const fs::path& path, const fs::path& folder) {
  // Comparing by path component keeps "/a/bc" from counting as inside "/a/b".
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end();
}

void fuzz_expect(bool condition, std::string_view what) {
  if (condition) return;
  // The explicit length is needed because a string_view need not end in NUL.
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}
