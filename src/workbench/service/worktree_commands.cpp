/*
 * Creates, opens and removes git worktrees for a workbench. The three commands first open the
 * workbench's repository through the store, then run git in its folder. Creation derives a folder
 * name from the branch and runs its checks before git changes anything. Opening and deleting
 * accept only a path that matches an entry in git's own worktree list, so a caller's path is never
 * used directly. Opening changes only workbench records, while deleting changes only the
 * repository.
 */
#include "workbench/service/worktree_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <fmt/format.h>

#include "core/unicode_text.h"
#include "core/utf8.h"
#include "workbench/service/branch_commands.h"
#include "workbench/service/git_queries.h"
#include "workbench/service/git_runner.h"
#include "workbench/store/workbench_store.h"
#include "workbench/store/workspace_key.h"

namespace fs = std::filesystem;

namespace {

// lstat does not follow links, so a dangling symbolic link still counts as occupying the path.
bool anything_at(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Decoding replaces invalid bytes, so a path that comes back unchanged was valid UTF-8 already.
bool is_text(const fs::path& path) { return decode_utf8_replacing(path.native()) == path.native(); }

// The final component as text when it is valid and not empty.
std::optional<std::string> final_name(const fs::path& path) {
  fs::path name = path.filename();
  if (name.empty()) name = path.parent_path().filename();  // a trailing separator
  if (name.empty() || name == "." || name == ".." || !is_text(name)) return std::nullopt;
  return name.string();
}

}  // namespace

// For example "Feature/Add__Login!" becomes "feature-add-login". A name without ASCII letters or
// digits gives an empty slug, which the caller has to handle.
std::string detail::worktree_slug(std::string_view branch) {
  std::string slug;
  for (char c : branch) {
    if (c >= 'A' && c <= 'Z') slug.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) slug.push_back(c);
    else if (slug.empty() || slug.back() != '-') slug.push_back('-');
  }
  while (!slug.empty() && slug.front() == '-') slug.erase(slug.begin());
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

fs::path detail::choose_worktree_path(const fs::path& folder, std::string_view branch) {
  std::string base = final_name(folder).value_or("worktree");
  std::string slug = detail::worktree_slug(branch);
  // Folder "app" with branch "Fix/Login" gives "app-fix-login"; an empty slug gives
  // "app-worktree".
  std::string name = slug.empty() ? base + "-worktree" : base + "-" + slug;
  fs::path parent = folder.has_parent_path() && folder.parent_path() != folder ? folder.parent_path() : folder;
  fs::path candidate = parent / name;
  // Different branches can share a slug ("fix/a" and "fix-a"), so a taken "app-fix-a" leads to
  // "app-fix-a-2", then "app-fix-a-3".
  for (int counter = 2; anything_at(candidate); ++counter) candidate = parent / fmt::format("{}-{}", name, counter);
  return candidate;
}

namespace {

// Both sides go through comparable_path, so the match does not depend on the raw text of either
// path.
std::optional<WorkbenchWorktree> find_worktree_by_path(const std::vector<WorkbenchWorktree>& worktrees,
                                                       const fs::path& path) {
  std::string wanted = comparable_path(path);
  for (const WorkbenchWorktree& worktree : worktrees)
    if (comparable_path(worktree.path) == wanted) return worktree;
  return std::nullopt;
}

// The longest folder name the file system holding `parent` takes.
size_t longest_name_in(const fs::path& parent) {
  // pathconf gives -1 both on failure and when there is no fixed limit; NAME_MAX stands in for
  // both.
  long most = ::pathconf(parent.c_str(), _PC_NAME_MAX);
  return most > 0 ? static_cast<size_t>(most) : NAME_MAX;
}

// The full "refs/heads/" prefix keeps a tag or remote branch of the same name from matching. A git
// run that fails to start counts as no branch.
bool branch_exists(const fs::path& folder, const std::string& branch) {
  auto output = run_git(folder, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}, true);
  return output && output->exit_code == 0;
}

// "Couldn't find that worktree in this repository." when no listed worktree has that path.
Result<WorkbenchWorktree> find_worktree(const fs::path& folder, const fs::path& path) {
  auto found = find_worktree_by_path(TRY(git_list_worktrees(folder)), path);
  if (!found) return fail("Couldn't find that worktree in this repository.");
  return *found;
}

}  // namespace

Result<WorkbenchWorktree> workbench_create_worktree(Guarded<Database>& db, std::string_view workbench_id,
                                                    std::string_view branch_name) {
  OpenedRepository repo = TRY(open_workbench_repository(db, workbench_id));
  std::string branch = TRY(require_branch_name(branch_name));
  TRY(validate_branch_name(repo.folder, branch));
  fs::path path = detail::choose_worktree_path(repo.folder, branch);
  if (!is_text(path)) return fail("Worktree path contains unsupported characters.");
  size_t longest = longest_name_in(path.parent_path());
  // The limit is in bytes and includes any counter: with a limit of 255, "app-" plus a
  // 252-character slug is 256 and is refused.
  if (path.filename().native().size() > longest)
    return fail(fmt::format("The worktree folder name \"{}\" is {} bytes long; this file system takes at most {}. "
                            "Choose a shorter branch name.",
                            path.filename().string(), path.filename().native().size(), longest));
  // Must be read before the add: "-b" also fails when the branch already exists, and the cleanup
  // below must not delete a branch that was there before.
  bool branch_was_there = branch_exists(repo.folder, branch);
  GitOutput added = TRY(run_git(repo.folder, {"worktree", "add", "--quiet", "-b", branch, "--", path.string()}, true));
  if (added.exit_code != 0) {
    // git makes the branch before the folder: a failed add leaves no branch of its own behind.
    if (!branch_was_there && branch_exists(repo.folder, branch))
      (void)run_git(repo.folder, {"branch", "-D", "--", branch}, true);
    return fail(git_error_text(added.stderr_bytes, "Git command failed."));
  }
  // The result is git's own entry for the new worktree, not one pieced together from the
  // arguments.
  auto found = find_worktree_by_path(TRY(git_list_worktrees(repo.folder)), path);
  if (!found) return fail("Worktree was created, but Elvora couldn't read it back.");
  return *found;
}

Result<Workbench> workbench_open_worktree(Guarded<Database>& db, std::string_view workbench_id, std::string_view path,
                                          std::string_view open_mode) {
  OpenedRepository repo = TRY(open_workbench_repository(db, workbench_id));
  WorkbenchWorktree worktree = TRY(find_worktree(repo.folder, fs::path(path)));
  // Git keeps listing a worktree whose folder was deleted by hand until it is pruned, so being
  // listed does not prove it can be opened.
  TRY(require_work_tree(worktree.path));
  std::string title = final_name(worktree.path).value_or("Workbench");
  WorkbenchWorkspaceRef workspace{local_folder_provider, {worktree.path}};
  if (open_mode == "newWorkbench") {
    // The update targets the copy's id, so the original workbench keeps its title and folder.
    Workbench copy = TRY(duplicate_workbench_record(db, workbench_id));
    return update_workbench_workspace(db, copy.id, title, workspace);
  }
  if (open_mode == "replaceCurrent") return update_workbench_workspace(db, workbench_id, title, workspace);
  return fail("Unsupported worktree open mode.");
}

Status workbench_delete_worktree(Guarded<Database>& db, std::string_view workbench_id, std::string_view path,
                                 bool delete_branch) {
  OpenedRepository repo = TRY(open_workbench_repository(db, workbench_id));
  WorkbenchWorktree worktree = TRY(find_worktree(repo.folder, fs::path(path)));
  if (worktree.is_current) return fail("Can't delete the current worktree.");
  if (worktree.is_main) return fail("Can't delete the main worktree.");
  if (!is_text(worktree.path)) return fail("Worktree path contains unsupported characters.");
  // Without "--force" git refuses to remove a worktree that has modified or untracked files, and
  // that refusal ends the command before the branch is touched.
  TRY(git_checked(repo.folder, {"worktree", "remove", "--", worktree.path}));
  if (delete_branch) {
    if (!worktree.branch) return fail("This worktree is not attached to a branch.");
    // The branch goes after the worktree because git will not delete a branch that is checked out
    // in one. "-d" also refuses a branch that is not fully merged.
    TRY(git_checked(repo.folder, {"branch", "-d", "--", *worktree.branch}));
  }
  return {};
}
