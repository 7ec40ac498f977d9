#include "workbench/service/branch_commands.h"

#include <fmt/format.h>

#include "workbench/service/folder_status.h"
#include "workbench/service/git_queries.h"
#include "workbench/service/git_runner.h"
#include "workbench/store/workbench_store.h"
#include "workbench/workspace/workspace_paths.h"

Result<OpenedRepository> open_workbench_repository(Guarded<Database>& db, std::string_view workbench_id) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  std::filesystem::path folder = TRY(resolve_workspace_folder(workbench.workspace));
  TRY(require_work_tree(folder));
  return OpenedRepository{std::move(workbench), std::move(folder)};
}

Result<std::string> require_branch_name(std::string_view name) {
  std::string trimmed = trimmed_text(name);
  if (trimmed.empty()) return fail("Enter a branch name first.");
  return trimmed;
}

Status workbench_create_branch(Guarded<Database>& db, std::string_view workbench_id, std::string_view name) {
  OpenedRepository repo = TRY(open_workbench_repository(db, workbench_id));
  std::string branch = TRY(require_branch_name(name));
  TRY(validate_branch_name(repo.folder, branch));
  // Quiet: the summary of local changes after a switch would look inside submodules.
  TRY(git_checked(repo.folder, {"switch", "--quiet", "-c", branch}));
  return {};
}

Status workbench_switch_branch(Guarded<Database>& db, std::string_view workbench_id, std::string_view name) {
  OpenedRepository repo = TRY(open_workbench_repository(db, workbench_id));
  std::string branch = TRY(require_branch_name(name));
  // git would take "-C<name>", "--orphan=x", "--detach" or "-" as options of the switch itself.
  if (branch.starts_with('-')) return fail("Enter a valid branch name.");
  TRY(git_checked(repo.folder, {"switch", "--quiet", branch}));
  return {};
}

Status workbench_delete_branch(Guarded<Database>& db, std::string_view workbench_id, std::string_view name) {
  OpenedRepository repo = TRY(open_workbench_repository(db, workbench_id));
  std::string branch = TRY(require_branch_name(name));
  auto current = TRY(git_current_branch(repo.folder));
  if (!current) return fail("This repository is not on a branch.");
  if (*current == branch) return fail("Can't delete the current branch.");
  TRY(git_checked(repo.folder, {"branch", "-d", "--", branch}));
  return {};
}

Status workbench_commit_all(Guarded<Database>& db, std::string_view workbench_id, std::string_view message) {
  OpenedRepository repo = TRY(open_workbench_repository(db, workbench_id));
  std::string trimmed = trimmed_text(message);
  if (trimmed.empty()) return fail("Enter a commit message first.");
  FolderStatus status = TRY(read_folder_status(repo.folder));
  // Each listed path is staged by its own name: with the folder as one pathspec, git would look inside
  // every submodule, where the submodule's own configuration holds. A moved file's old path is gone from
  // the index already.
  std::string pathspecs;
  for (const StatusEntry& entry : status.entries) {
    if (auto below = path_below_prefix(entry.path, status.prefix)) {
      pathspecs += *below;
      pathspecs += '\0';
    }
  }
  if (pathspecs.empty()) return fail("Nothing to commit.");
  // Both on standard input: no list of paths or message is too long for a command line.
  TRY(git_checked_with_input(repo.folder, {"add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"},
                             std::move(pathspecs)));
  TRY(git_checked_with_input(repo.folder, {"commit", "--file=-"}, trimmed));
  return {};
}

Status workbench_push_branch(Guarded<Database>& db, std::string_view workbench_id) {
  OpenedRepository repo = TRY(open_workbench_repository(db, workbench_id));
  auto branch = TRY(git_current_branch(repo.folder));
  if (!branch) return fail("This repository is not on a branch.");
  if (!TRY(git_origin_url(repo.folder))) return fail("No origin remote found.");
  bool upstream = TRY(git_has_upstream(repo.folder));
  // A repository on this computer would receive the push with its own hooks and configuration, which a
  // linked folder chooses.
  std::string remote = upstream ? TRY(git_push_remote(repo.folder, *branch)).value_or("origin") : "origin";
  for (const std::string& url : TRY(git_push_urls(repo.folder, remote)))
    if (is_local_transport(url))
      return fail(fmt::format("Workbench pushes only to remote servers, not to a folder on this computer ({}).", url));
  TRY(git_checked(repo.folder, {"config", "http.postBuffer", "524288000"}));
  if (upstream) {
    TRY(git_checked_with_prompt(repo.folder, {"push"}));
  } else {
    TRY(git_checked_with_prompt(repo.folder, {"push", "--set-upstream", "origin", *branch}));
  }
  return {};
}
