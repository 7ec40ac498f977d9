/*
 * Answers three requests about the folder linked to a workbench: its git state, its branches and
 * worktrees, and a link that opens a pull request. Each worker looks up the folder in the
 * database, puts its questions to git, and fills a record that the JSON functions can turn into
 * named fields. A folder outside a work tree gives a record marked not ready, while a failed query
 * ends the worker with its error. The link worker builds on the same state check and turns missing
 * conditions into failures.
 */
#include "workbench/service/git_state.h"

#include <fmt/format.h>

#include "workbench/service/git_queries.h"
#include "workbench/service/git_runner.h"
#include "workbench/store/workbench_store.h"
#include "workbench/workspace/workspace_paths.h"

namespace {

// The host name of the GitHub web service, for recognising origins and building the link.
constexpr std::string_view github_host = "github.com";

}  // namespace

namespace fs = std::filesystem;

namespace {

// The "." limits the answer to the linked folder, where git is started, so changes elsewhere in a
// larger repository do not count. The untracked-files option is given outright because the user's
// own configuration could otherwise hide new files.
const std::vector<std::string> status_args{"status", "--porcelain=v1", "--untracked-files=all", "--", "."};

Result<bool> folder_has_changes(const fs::path& folder) {
  // The porcelain format prints nothing for an unchanged folder, so any text left after trimming
  // means a change.
  return !trimmed_text(TRY(git_checked(folder, status_args))).empty();
}

Result<fs::path> linked_folder(Guarded<Database>& db, std::string_view workbench_id) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  return resolve_workspace_folder(workbench.workspace);
}

}  // namespace

Json to_json(const WorkbenchGitState& state) {
  return Json{{"repoReady", state.repo_ready},
              {"currentBranch", or_null(state.current_branch)},
              {"originUrl", or_null(state.origin_url)},
              {"originProvider", state.origin_provider},
              {"hasChanges", state.has_changes},
              {"hasUpstream", state.has_upstream},
              {"canCreatePr", state.can_create_pr},
              {"statusMessage", state.status_message}};
}

Json to_json(const WorkbenchFolderState& state) {
  Json branches = Json::array();
  for (const WorkbenchBranch& branch : state.branches)
    branches.push_back(Json{{"name", branch.name}, {"isCurrent", branch.is_current}});
  return Json{{"repoReady", state.repo_ready},
              {"currentBranch", or_null(state.current_branch)},
              {"hasChanges", state.has_changes},
              {"statusMessage", state.status_message},
              {"branches", std::move(branches)},
              {"worktrees", records_to_json(state.worktrees)}};
}

std::optional<std::pair<std::string, std::string>> detail::parse_origin_remote(std::string_view url) {
  std::string text = trimmed_text(url);
  std::string_view rest = text;
  while (rest.ends_with(".git")) rest.remove_suffix(4);
  if (rest.empty()) return std::nullopt;
  const std::string prefixes[] = {
      fmt::format("git@{}:", github_host),
      fmt::format("ssh://git@{}/", github_host),
      fmt::format("https://{}/", github_host),
      fmt::format("http://{}/", github_host),
  };
  bool matched = false;
  for (const std::string& prefix : prefixes) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      matched = true;
      break;
    }
  }
  if (!matched) return std::nullopt;
  std::vector<std::string> pieces;
  for (size_t pos = 0; pos <= rest.size();) {
    size_t end = rest.find('/', pos);
    if (end == std::string_view::npos) end = rest.size();
    // Empty pieces are dropped, so "acme//app" and "acme/app/" both still give two.
    if (end > pos) pieces.emplace_back(rest.substr(pos, end - pos));
    pos = end + 1;
  }
  if (pieces.size() != 2) return std::nullopt;
  return std::make_pair(pieces[0], pieces[1]);
}

namespace {

// The git state of a folder; outside a work tree the not-ready record with the reason.
Result<WorkbenchGitState> check_pull_request_preconditions(const fs::path& folder) {
  WorkbenchGitState state;
  if (!TRY(git_is_inside_work_tree(folder))) {
    state.status_message = TRY(git_repository_problem(folder));
    return state;
  }
  state.repo_ready = true;
  state.current_branch = TRY(git_current_branch(folder));
  state.origin_url = TRY(git_origin_url(folder));
  bool github = state.origin_url && detail::parse_origin_remote(*state.origin_url);
  state.origin_provider = github ? "github" : "unknown";
  // Asked before the branch check, so a detached HEAD still reports its changes.
  state.has_changes = TRY(folder_has_changes(folder));
  if (!state.current_branch) {
    state.status_message = "This repository is not on a branch.";
    return state;
  }
  // Reached only on a branch; on a detached HEAD the flag keeps its default of false.
  state.has_upstream = TRY(git_has_upstream(folder));
  if (!state.origin_url) {
    state.status_message = "No origin remote found.";
  } else if (!github) {
    state.status_message = "Create PR works only with GitHub origin remotes.";
  } else {
    // A missing upstream does not clear this flag: the message asks for a push, and the link
    // worker refuses until there is an upstream.
    state.can_create_pr = true;
    state.status_message = state.has_upstream ? "" : "Push this branch first.";
  }
  return state;
}

}  // namespace

Result<WorkbenchGitState> workbench_get_git_state_worker(Guarded<Database>& db, std::string_view workbench_id) {
  fs::path folder = TRY(linked_folder(db, workbench_id));
  return check_pull_request_preconditions(folder);
}

Result<WorkbenchFolderState> workbench_get_folder_state_worker(Guarded<Database>& db, std::string_view workbench_id) {
  fs::path folder = TRY(linked_folder(db, workbench_id));
  WorkbenchFolderState state;
  // As in the git state, a folder that is no work tree is an answer and not a failure; the branch
  // and worktree lists then stay empty.
  if (!TRY(git_is_inside_work_tree(folder))) {
    state.status_message = TRY(git_repository_problem(folder));
    return state;
  }
  state.repo_ready = true;
  state.current_branch = TRY(git_current_branch(folder));
  state.has_changes = TRY(folder_has_changes(folder));
  // Only refs/heads is listed, so remote-tracking branches do not appear. git prints one short
  // name per line.
  std::string refs = TRY(git_checked(folder, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}));
  for (size_t pos = 0; pos < refs.size();) {
    size_t end = refs.find('\n', pos);
    if (end == std::string::npos) end = refs.size();
    std::string name = trimmed_text(std::string_view(refs).substr(pos, end - pos));
    pos = end + 1;
    if (name.empty()) continue;
    // Must be worked out before the next line moves the name away. On a detached HEAD no branch is
    // marked.
    bool current = state.current_branch && *state.current_branch == name;
    state.branches.push_back({std::move(name), current});
  }
  state.worktrees = TRY(git_list_worktrees(folder));
  if (!state.current_branch) state.status_message = "This repository is not on a branch.";
  return state;
}

namespace {

// Percent-encodes each "/"-separated segment, keeping the separators and the unreserved characters.
std::string percent_encode_path(std::string_view text) {
  std::string out;
  // The bytes are taken as unsigned so that those above 0x7F format as two hex digits: "fix/a#1"
  // becomes "fix/a%231", and the two UTF-8 bytes of "é" become "%C3%A9".
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/';
    if (keep) out.push_back(static_cast<char>(c));
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace

Result<std::string> workbench_get_pr_url_worker(Guarded<Database>& db, std::string_view workbench_id) {
  fs::path folder = TRY(linked_folder(db, workbench_id));
  // Without this check a folder outside a repository would fail below as "not on a branch", since
  // the not-ready record has no branch, and the real reason would be lost.
  TRY(require_work_tree(folder));
  WorkbenchGitState state = TRY(check_pull_request_preconditions(folder));
  if (!state.current_branch) return fail("This repository is not on a branch.");
  if (!state.origin_url) return fail("No origin remote found.");
  auto origin = detail::parse_origin_remote(*state.origin_url);
  if (!origin) return fail("Create PR works only with GitHub origin remotes.");
  if (!state.has_upstream) return fail("Push this branch first.");
  std::string base = TRY(git_default_branch(folder));
  // The link needs the name the branch has on origin, which may differ from the local one: a local
  // "fix" that tracks "origin/fix-2" gives "fix-2". The local name serves when the upstream lies
  // on another remote.
  std::string head = TRY(git_upstream_branch(folder)).value_or(*state.current_branch);
  // Branch names may hold "#", "?", "%" or "+", which would cut or change the link if left raw.
  return fmt::format("https://{}/{}/{}/compare/{}...{}?quick_pull=1", github_host, percent_encode_path(origin->first),
                     percent_encode_path(origin->second), percent_encode_path(base), percent_encode_path(head));
}
