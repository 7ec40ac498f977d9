#pragma once
// Every git call of the Workbench: "git -c core.fsmonitor=false -c core.quotepath=false -C <folder> <args>",
// no pager, optionally no terminal prompt, literal pathspecs, both outputs collected completely. A git that prints nothing for
// the silence limit is ended with its process tree. A non-zero exit code is a result, not a failure.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct GitOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int exit_code = 0;
};

struct GitRunnerLimits {
  std::chrono::milliseconds silence_timeout = std::chrono::seconds(600);
  std::chrono::milliseconds drain_grace = std::chrono::seconds(3);
};

// Failures: "Failed to run git: {}", "Git command timed out after {} seconds without output progress.",
// "Git command ended before reporting status.".
[[nodiscard]] Result<GitOutput> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                        bool no_prompt);
// git started with these arguments (no quotepath setting; the monitor is off), prompting off.
[[nodiscard]] Result<GitOutput> run_git_plain(const std::vector<std::string>& args);

// Standard error as UTF-8 (invalid bytes replaced), trimmed of Unicode white space, or the fallback.
[[nodiscard]] std::string git_error_text(std::string_view stderr_bytes, std::string_view fallback);
// Standard output as UTF-8 (invalid bytes replaced) with every "\r\n" turned into "\n".
[[nodiscard]] std::string git_stdout_text(const GitOutput& output);

// The output text of a successful call; a non-zero exit fails with git's error text or "Git command failed.".
[[nodiscard]] Result<std::string> git_checked(const std::filesystem::path& folder, const std::vector<std::string>& args);
// The same with terminal prompting left on (the push alone).
[[nodiscard]] Result<std::string> git_checked_with_prompt(const std::filesystem::path& folder,
                                                          const std::vector<std::string>& args);

// For the tests of git_runner.cpp only.
namespace detail {

// Process-wide; tests shorten them before running git.
[[nodiscard]] GitRunnerLimits& git_runner_limits();

}  // namespace detail
