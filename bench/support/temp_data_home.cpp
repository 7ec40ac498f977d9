/*
 * Turns exceptions from a benchmark's body into an exit code, and failed helper programs into
 * exceptions that the body can let through.
 */
#include "support/temp_data_home.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "core/process_runner.h"
#include "support/temp_dir.h"

int run_in_temp_data_home(const std::function<void(const std::filesystem::path& root)>& body) {
  try {
    TempDir root;
    // Declared after `root`, so it is destroyed first, while the folder object still exists.
    ScopedEnv data_home("XDG_DATA_HOME", (root / "data").string());
    body(root.path());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "benchmark failed: %s\n", error.what());
    return 1;
  }
}

void run_quietly(const std::vector<std::string>& argv) {
  ProcessSpec spec;
  // `at` throws on an empty `argv`, before `begin() + 1` is formed below.
  spec.child.program = argv.at(0);
  spec.child.args.assign(argv.begin() + 1, argv.end());
  auto done = run_process(spec);
  if (!done || done->exit_code != 0) throw std::runtime_error(argv[0] + " failed");
}
