#include "workbench/service/branch_commands.h"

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
  TRY(git_checked(repo.folder, {"switch", "-c", branch}));
  return {};
}

Status workbench_switch_branch(Guarded<Database>& db, std::string_view workbench_id, std::string_view name) {
  OpenedRepository repo = TRY(open_workbench_repository(db, workbench_id));
  std::string branch = TRY(require_branch_name(name));
  // git would take "-C<name>", "--orphan=x", "--detach" or "-" as options of the switch itself.
  if (branch.starts_with('-')) return fail("Enter a valid branch name.");
  TRY(git_checked(repo.folder, {"switch", branch}));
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
  std::string status = TRY(git_checked(repo.folder, {"status", "--porcelain=v1", "--untracked-files=all", "--", "."}));
  if (trimmed_text(status).empty()) return fail("Nothing to commit.");
  TRY(git_checked(repo.folder, {"add", "-A", "--", "."}));
  TRY(git_checked(repo.folder, {"commit", "-m", trimmed}));
  return {};
}

Status workbench_push_branch(Guarded<Database>& db, std::string_view workbench_id) {
  OpenedRepository repo = TRY(open_workbench_repository(db, workbench_id));
  auto branch = TRY(git_current_branch(repo.folder));
  if (!branch) return fail("This repository is not on a branch.");
  if (!TRY(git_origin_url(repo.folder))) return fail("No origin remote found.");
  TRY(git_checked(repo.folder, {"config", "http.postBuffer", "524288000"}));
  if (TRY(git_has_upstream(repo.folder))) {
    TRY(git_checked_with_prompt(repo.folder, {"push"}));
  } else {
    TRY(git_checked_with_prompt(repo.folder, {"push", "--set-upstream", "origin", *branch}));
  }
  return {};
}
