#pragma once
// What git knows about a workbench's linked folder: the git state for the commit, push and pull-request
// buttons, the folder state for the branch and worktree menus, and the pull-request link. Read-only.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"
#include "storage/sqlite.h"
#include "workbench/store/workbench_records.h"

struct WorkbenchGitState {
  bool repo_ready = false;
  std::optional<std::string> current_branch;
  std::optional<std::string> origin_url;
  std::string origin_provider = "unknown";
  bool has_changes = false;
  bool has_upstream = false;
  bool can_create_pr = false;
  std::string status_message;
};

struct WorkbenchBranch {
  std::string name;
  bool is_current = false;
};

struct WorkbenchFolderState {
  bool repo_ready = false;
  std::optional<std::string> current_branch;
  bool has_changes = false;
  std::string status_message;
  std::vector<WorkbenchBranch> branches;
  std::vector<WorkbenchWorktree> worktrees;
};

[[nodiscard]] Json to_json(const WorkbenchGitState& state);
[[nodiscard]] Json to_json(const WorkbenchFolderState& state);

[[nodiscard]] Result<WorkbenchGitState> workbench_get_git_state_worker(Guarded<Database>& db,
                                                                       std::string_view workbench_id);
[[nodiscard]] Result<WorkbenchFolderState> workbench_get_folder_state_worker(Guarded<Database>& db,
                                                                             std::string_view workbench_id);
[[nodiscard]] Result<std::string> workbench_get_pr_url_worker(Guarded<Database>& db, std::string_view workbench_id);

// For the tests of git_state.cpp only.
namespace detail {

// (owner, repository) of an origin on the GitHub host in its SSH, ssh://, https:// or http:// form.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> parse_origin_remote(std::string_view url);

}  // namespace detail
