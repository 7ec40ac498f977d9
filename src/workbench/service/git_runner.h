#pragma once
// Every git call of the Workbench: "git <safety settings> -c core.quotepath=false -C <folder> <args>", no
// pager, optionally no terminal prompt, literal pathspecs, both outputs collected completely. A git that
// prints nothing for the silence limit is ended with its process tree. A non-zero exit code is a result,
// not a failure.
//
// A linked repository's own configuration runs none of its programs on these calls: hooks, the
// file-system monitor and the "ext::" transport are off, "show", "diff" and "log" run no external diff or
// text conversion, every program-naming setting that the repository's configuration makes (filters, ssh
// and prompt programs, signing programs, credential helpers) is given back the user's own value or git's
// default, and a push runs git's own receive program. Nothing runs inside a submodule, and the work tree
// is the folder that holds the repository's ".git", whatever core.worktree says. The user's system and
// global configuration hold.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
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
// run_git with prompting off and `input` on standard input (texts too long for a command line).
[[nodiscard]] Result<GitOutput> run_git_with_input(const std::filesystem::path& folder,
                                                   const std::vector<std::string>& args, std::string input);
// The same without the quotepath setting, prompting off.
[[nodiscard]] Result<GitOutput> run_git_plain(const std::filesystem::path& folder, const std::vector<std::string>& args);

// Standard error as UTF-8 (invalid bytes replaced), trimmed of Unicode white space, or the fallback.
[[nodiscard]] std::string git_error_text(std::string_view stderr_bytes, std::string_view fallback);
// Standard output as UTF-8 (invalid bytes replaced) with every "\r\n" turned into "\n".
[[nodiscard]] std::string git_stdout_text(const GitOutput& output);

// The output text of a successful call; a non-zero exit fails with git's error text or "Git command failed.".
[[nodiscard]] Result<std::string> git_checked(const std::filesystem::path& folder, const std::vector<std::string>& args);
// git_checked with `input` on standard input.
[[nodiscard]] Result<std::string> git_checked_with_input(const std::filesystem::path& folder,
                                                         const std::vector<std::string>& args, std::string input);
// The same with terminal prompting left on (the push alone).
[[nodiscard]] Result<std::string> git_checked_with_prompt(const std::filesystem::path& folder,
                                                          const std::vector<std::string>& args);

// For the tests of git_runner.cpp only.
namespace detail {

// Process-wide; tests shorten them before running git.
[[nodiscard]] GitRunnerLimits& git_runner_limits();

// What neutralises the program settings of a listing of "git config --show-scope --null --get-regexp":
// configuration as keys and values in order, and whether a remote's receive or upload program is named
// by the repository (the first one named wins over configuration, so a push gets the option instead).
struct ProgramOverrides {
  std::vector<std::pair<std::string, std::string>> settings;
  bool pack_program = false;
};
[[nodiscard]] ProgramOverrides repository_program_overrides(std::string_view listing);

}  // namespace detail
