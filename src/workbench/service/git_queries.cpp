#include "workbench/service/git_queries.h"

#include <fmt/format.h>

#include "core/text_decoding.h"
#include "workbench/service/git_runner.h"
#include "core/unicode_text.h"
#include "workbench/workspace/workspace_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* not_a_repository_text = "This workspace is not inside a git repository.";

std::optional<std::string> after_origin(std::string_view text) {
  constexpr std::string_view prefix = "origin/";
  if (text.size() > prefix.size() && text.starts_with(prefix)) return std::string(text.substr(prefix.size()));
  return std::nullopt;
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string trimmed_text(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

Result<bool> git_is_inside_work_tree(const fs::path& folder) {
  GitOutput output = TRY(run_git(folder, {"rev-parse", "--is-inside-work-tree"}, true));
  return output.exit_code == 0 && trimmed_text(git_stdout_text(output)) == "true";
}

Result<std::string> git_repository_problem(const fs::path& folder) {
  GitOutput output = TRY(run_git(folder, {"rev-parse", "--is-inside-work-tree"}, true));
  if (output.exit_code == 0 && trimmed_text(git_stdout_text(output)) == "true") return std::string();
  std::string text = git_error_text(output.stderr_bytes, not_a_repository_text);
  if (text.find("cannot change to") != std::string::npos) return std::string("This workspace folder is missing.");
  return text;
}

Status require_work_tree(const fs::path& folder) {
  if (TRY(git_is_inside_work_tree(folder))) return {};
  std::string problem = TRY(git_repository_problem(folder));
  if (!problem.empty()) return fail(problem);
  return {};  // the second look found a work tree after all
}

Status git_has_commit(const fs::path& folder) {
  TRY(require_work_tree(folder));
  GitOutput output = TRY(run_git(folder, {"rev-parse", "--verify", "HEAD"}, true));
  if (output.exit_code != 0) return fail("This repository does not have a commit yet.");
  return {};
}

Result<std::optional<std::string>> git_current_branch(const fs::path& folder) {
  GitOutput output = TRY(run_git(folder, {"branch", "--show-current"}, true));
  if (output.exit_code != 0) return fail(git_error_text(output.stderr_bytes, "Failed to read the current branch."));
  return non_empty(trimmed_text(git_stdout_text(output)));
}

Result<std::optional<std::string>> git_origin_url(const fs::path& folder) {
  GitOutput output = TRY(run_git(folder, {"remote", "get-url", "origin"}, true));
  if (output.exit_code != 0) return std::optional<std::string>();
  return non_empty(trimmed_text(git_stdout_text(output)));
}

Result<bool> git_has_upstream(const fs::path& folder) {
  GitOutput output = TRY(run_git(folder, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}, true));
  return output.exit_code == 0 && !trimmed_text(git_stdout_text(output)).empty();
}

Result<std::optional<std::string>> git_upstream_branch(const fs::path& folder) {
  GitOutput output = TRY(run_git(folder, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}, true));
  if (output.exit_code != 0) return std::optional<std::string>();
  return after_origin(trimmed_text(git_stdout_text(output)));
}

Result<std::string> git_default_branch(const fs::path& folder) {
  GitOutput head = TRY(run_git(folder, {"symbolic-ref", "--quiet", "--short", "refs/remotes/origin/HEAD"}, true));
  if (head.exit_code == 0)
    if (auto name = after_origin(trimmed_text(git_stdout_text(head)))) return *name;
  for (const char* name : {"main", "master"}) {
    GitOutput ref = TRY(run_git(folder, {"show-ref", "--verify", "--quiet", fmt::format("refs/remotes/origin/{}", name)}, true));
    if (ref.exit_code == 0) return std::string(name);
  }
  return fail("Couldn't determine the default branch for origin.");
}

Status validate_branch_name(const fs::path& folder, std::string_view name) {
  if (name.starts_with('-')) return fail("Enter a valid branch name.");
  GitOutput output = TRY(run_git(folder, {"check-ref-format", "--branch", std::string(name)}, true));
  if (output.exit_code != 0) return fail(git_error_text(output.stderr_bytes, "Enter a valid branch name."));
  return {};
}

Result<std::vector<WorkbenchWorktree>> git_list_worktrees(const fs::path& folder) {
  std::string listing = TRY(git_checked(folder, {"worktree", "list", "--porcelain", "-z"}));
  std::string current = comparable_path(folder);
  std::vector<WorkbenchWorktree> worktrees;
  std::optional<WorkbenchWorktree> pending;
  auto complete = [&] {
    if (!pending) return;
    std::error_code ec;
    pending->is_current = comparable_path(pending->path) == current;
    pending->is_main = fs::is_directory(fs::path(pending->path) / ".git", ec);
    worktrees.push_back(std::move(*pending));
    pending.reset();
  };
  // Each attribute ends with a NUL; an empty attribute ends the entry.
  size_t pos = 0;
  while (pos < listing.size()) {
    size_t end = listing.find('\0', pos);
    if (end == std::string::npos) end = listing.size();
    std::string_view field(listing.data() + pos, end - pos);
    pos = end + 1;
    if (field.empty()) {
      complete();
    } else if (field.starts_with("worktree ")) {
      pending = WorkbenchWorktree{std::string(field.substr(9)), std::nullopt, false, false};
    } else if (field.starts_with("branch refs/heads/") && pending) {
      pending->branch = std::string(field.substr(18));
    }
  }
  complete();
  return worktrees;
}

Result<std::string> git_show_prefix(const fs::path& folder) {
  std::string prefix = TRY(git_checked(folder, {"rev-parse", "--show-prefix"}));
  // Only the line end goes: a folder name may begin or end with a blank.
  while (!prefix.empty() && (prefix.back() == '\n' || prefix.back() == '\r')) prefix.pop_back();
  return prefix;
}

Result<std::string> git_show_head_bytes(const fs::path& folder, std::string_view repo_path) {
  GitOutput output = TRY(run_git_plain(folder, {"show", fmt::format("HEAD:{}", repo_path)}));
  if (output.exit_code != 0)
    return fail(git_error_text(output.stderr_bytes, fmt::format("Failed to read {} from the last commit.", repo_path)));
  return std::move(output.stdout_bytes);
}

Result<std::string> git_show_head_file(const fs::path& folder, std::string_view repo_path) {
  return decode_text_bytes(TRY(git_show_head_bytes(folder, repo_path)));
}
