#include "workbench/service/git_runner.h"

#include <fmt/format.h>

#include "core/process_runner.h"
#include "core/text_decoding.h"
#include "core/unicode_text.h"

namespace {

Result<GitOutput> run(std::vector<std::string> args, bool no_prompt) {
  const GitRunnerLimits& limits = detail::git_runner_limits();
  ProcessSpec spec;
  spec.child.program = "git";
  // A repository's own config may name a file-system monitor command, which git would run on any
  // look at the working tree: the Workbench never starts one.
  spec.child.args = {"-c", "core.fsmonitor=false"};
  spec.child.args.insert(spec.child.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  // Literal pathspecs: file names from the folder or the front end never act as globs or pathspec magic.
  spec.child.env = {{"GIT_PAGER", ""}, {"GIT_LITERAL_PATHSPECS", "1"}};
  if (no_prompt) spec.child.env.emplace_back("GIT_TERMINAL_PROMPT", "0");
  spec.silence_timeout = limits.silence_timeout;
  spec.drain_grace = limits.drain_grace;
  auto done = run_process(spec);
  if (!done) {
    switch (done.error().kind) {
      case ProcessFailure::Kind::start:
      case ProcessFailure::Kind::wait: return fail(fmt::format("Failed to run git: {}", done.error().system_text));
      case ProcessFailure::Kind::silence:
        return fail(fmt::format("Git command timed out after {} seconds without output progress.",
                                std::chrono::duration_cast<std::chrono::seconds>(limits.silence_timeout).count()));
      case ProcessFailure::Kind::lost: return fail("Git command ended before reporting status.");
    }
  }
  return GitOutput{std::move(done->stdout_bytes), std::move(done->stderr_bytes), done->exit_code};
}

Result<std::string> checked(const std::filesystem::path& folder, const std::vector<std::string>& args, bool no_prompt) {
  GitOutput output = TRY(run_git(folder, args, no_prompt));
  if (output.exit_code != 0) return fail(git_error_text(output.stderr_bytes, "Git command failed."));
  return git_stdout_text(output);
}

}  // namespace

GitRunnerLimits& detail::git_runner_limits() {
  static GitRunnerLimits limits;
  return limits;
}

Result<GitOutput> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args, bool no_prompt) {
  std::vector<std::string> full{"-c", "core.quotepath=false", "-C", folder.string()};
  full.insert(full.end(), args.begin(), args.end());
  return run(std::move(full), no_prompt);
}

Result<GitOutput> run_git_plain(const std::vector<std::string>& args) { return run(args, true); }

std::string git_error_text(std::string_view stderr_bytes, std::string_view fallback) {
  std::string text = decode_utf8_replacing(stderr_bytes);
  std::string_view trimmed = trim_unicode_whitespace(text);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

std::string git_stdout_text(const GitOutput& output) {
  std::string text = decode_utf8_replacing(output.stdout_bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  return out;
}

Result<std::string> git_checked(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return checked(folder, args, true);
}

Result<std::string> git_checked_with_prompt(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return checked(folder, args, false);
}
