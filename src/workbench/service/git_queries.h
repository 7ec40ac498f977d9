#pragma once
// Typed answers of git about a linked folder, each one git command (or a short fixed chain) through the
// runner with prompting off. A failure exit is turned into an answer where the query says so; failures of
// the runner itself always pass through.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "workbench/store/workbench_records.h"

// True when "rev-parse --is-inside-work-tree" succeeds and prints "true".
[[nodiscard]] Result<bool> git_is_inside_work_tree(const std::filesystem::path& folder);
// Why the folder is no work tree: git's error text, "This workspace is not inside a git repository." when
// git printed none, "This workspace folder is missing." when git could not enter it; "" when it is one.
[[nodiscard]] Result<std::string> git_repository_problem(const std::filesystem::path& folder);
// The check of every git command: success in a work tree, else the problem's text.
[[nodiscard]] Status require_work_tree(const std::filesystem::path& folder);
// A work tree whose HEAD names a commit ("This repository does not have a commit yet.").
[[nodiscard]] Status git_has_commit(const std::filesystem::path& folder);

// None on a detached HEAD; a failure exit gives git's text or "Failed to read the current branch.".
[[nodiscard]] Result<std::optional<std::string>> git_current_branch(const std::filesystem::path& folder);
[[nodiscard]] Result<std::optional<std::string>> git_origin_url(const std::filesystem::path& folder);
[[nodiscard]] Result<bool> git_has_upstream(const std::filesystem::path& folder);
// The upstream's name on origin ("origin/x" gives "x"), none for no upstream or one on another remote.
[[nodiscard]] Result<std::optional<std::string>> git_upstream_branch(const std::filesystem::path& folder);
// origin's HEAD, else "main", else "master", else "Couldn't determine the default branch for origin.".
[[nodiscard]] Result<std::string> git_default_branch(const std::filesystem::path& folder);
// The remote that a plain "push" of the branch goes to (its push remote, else its remote), none when
// the branch names none.
[[nodiscard]] Result<std::optional<std::string>> git_push_remote(const std::filesystem::path& folder,
                                                                 std::string_view branch);
// Every address a push to `remote` goes to, rewrites applied; a name that no remote has is an address.
[[nodiscard]] Result<std::vector<std::string>> git_push_urls(const std::filesystem::path& folder,
                                                             std::string_view remote);
// Whether git reaches the address through its local transport (a path or a file:// URL): the receiving
// repository then runs with its own configuration and hooks, on this computer.
[[nodiscard]] bool is_local_transport(std::string_view url);

// git's check-ref-format; names that git would read as options are refused before git sees them.
[[nodiscard]] Status validate_branch_name(const std::filesystem::path& folder, std::string_view name);

// The worktrees in git's order, read from the NUL-separated porcelain list.
[[nodiscard]] Result<std::vector<WorkbenchWorktree>> git_list_worktrees(const std::filesystem::path& folder);
// The folder's path inside its repository ("app/" for a subfolder app, "" at the top).
[[nodiscard]] Result<std::string> git_show_prefix(const std::filesystem::path& folder);
// The bytes of a file at HEAD, by its path from the top of the repository. Failures: the runner's,
// git's error text, "Failed to read {} from the last commit.".
[[nodiscard]] Result<std::string> git_show_head_bytes(const std::filesystem::path& folder, std::string_view repo_path);
// The bytes of each object (as git names it, one per name), all through one "cat-file --batch", in the
// order asked; none for an object git does not have. Failures: the runner's, git's error text.
[[nodiscard]] Result<std::vector<std::optional<std::string>>> git_read_objects(const std::filesystem::path& folder,
                                                                               const std::vector<std::string>& names);
// Those bytes decoded as file text.
[[nodiscard]] Result<std::string> git_show_head_file(const std::filesystem::path& folder, std::string_view repo_path);

// Trims Unicode white space.
[[nodiscard]] std::string trimmed_text(std::string_view text);
