/*
 * Answers questions about a repository by running git in a folder and reading its exit code and
 * output. An outer Result error means that the question could not be answered, while an empty
 * optional or false is a normal answer such as no origin or no upstream. Short answers are decoded
 * and trimmed; paths and file contents keep their blanks, and lists that may hold odd names are
 * read by NUL or by byte count. Callers that need a repository go through the work tree check
 * first, which turns a plain no into a text for the user.
 */
#include "workbench/service/git_queries.h"

#include <fmt/format.h>

#include "core/text_decoding.h"
#include "core/unicode_text.h"
#include "workbench/service/git_runner.h"
#include "workbench/store/workspace_key.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* not_a_repository_text = "This workspace is not inside a git repository.";

// Cuts the remote's name from a short ref: "origin/feature/x" gives "feature/x". A ref of another
// remote, or "origin/" with nothing after it, gives none.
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
  // The exit code alone is not enough: inside a .git directory git succeeds but prints "false".
  return output.exit_code == 0 && trimmed_text(git_stdout_text(output)) == "true";
}

// Asks the same question as the check above but keeps the reason; an empty string means that there
// is no problem.
Result<std::string> git_repository_problem(const fs::path& folder) {
  GitOutput output = TRY(run_git(folder, {"rev-parse", "--is-inside-work-tree"}, true));
  if (output.exit_code == 0 && trimmed_text(git_stdout_text(output)) == "true") return std::string();
  std::string text = git_error_text(output.stderr_bytes, not_a_repository_text);
  // Matches git's own words for a directory it can't enter, so a missing folder gets a plainer
  // message than git's.
  if (text.find("cannot change to") != std::string::npos) return std::string("This workspace folder is missing.");
  return text;
}

// Runs git once in the usual case and a second time only after a no, to find the reason.
Status require_work_tree(const fs::path& folder) {
  if (TRY(git_is_inside_work_tree(folder))) return {};
  std::string problem = TRY(git_repository_problem(folder));
  if (!problem.empty()) return fail(problem);
  return {};  // the second look found a work tree after all
}

Status git_has_commit(const fs::path& folder) {
  // Checked first, so that the failure below can be put down to a HEAD that points to no commit,
  // as in a freshly created repository.
  TRY(require_work_tree(folder));
  GitOutput output = TRY(run_git(folder, {"rev-parse", "--verify", "HEAD"}, true));
  if (output.exit_code != 0) return fail("This repository does not have a commit yet.");
  return {};
}

Result<std::optional<std::string>> git_current_branch(const fs::path& folder) {
  GitOutput output = TRY(run_git(folder, {"branch", "--show-current"}, true));
  if (output.exit_code != 0) return fail(git_error_text(output.stderr_bytes, "Failed to read the current branch."));
  // With a detached HEAD git succeeds and prints nothing, which becomes none rather than an error.
  return non_empty(trimmed_text(git_stdout_text(output)));
}

Result<std::optional<std::string>> git_origin_url(const fs::path& folder) {
  GitOutput output = TRY(run_git(folder, {"remote", "get-url", "origin"}, true));
  // A remote that is not configured makes git exit with an error, so a non-zero code is read as
  // "no origin".
  if (output.exit_code != 0) return std::optional<std::string>();
  return non_empty(trimmed_text(git_stdout_text(output)));
}

Result<bool> git_has_upstream(const fs::path& folder) {
  GitOutput output = TRY(run_git(folder, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}, true));
  return output.exit_code == 0 && !trimmed_text(git_stdout_text(output)).empty();
}

// Gives a name only for an upstream on origin: "origin/main" gives "main", while "fork/main" gives
// none even though `git_has_upstream` says true. None therefore does not prove that there is no
// upstream.
Result<std::optional<std::string>> git_upstream_branch(const fs::path& folder) {
  GitOutput output = TRY(run_git(folder, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}, true));
  if (output.exit_code != 0) return std::optional<std::string>();
  return after_origin(trimmed_text(git_stdout_text(output)));
}

// Lets git work out where a push of this branch would go, since that may differ from the remote it
// is fetched from. None when git names no remote; the push command then falls back to origin.
Result<std::optional<std::string>> git_push_remote(const fs::path& folder, std::string_view branch) {
  std::string name = TRY(git_checked(folder, {"for-each-ref", "--format=%(push:remotename)",
                                              fmt::format("refs/heads/{}", branch)}));
  // Keeps the first line only; without a line end `find` gives npos and the whole text is taken.
  return non_empty(trimmed_text(name.substr(0, name.find('\n'))));
}

Result<std::vector<std::string>> git_push_urls(const fs::path& folder, std::string_view remote) {
  GitOutput output = TRY(run_git(folder, {"remote", "get-url", "--push", "--all", "--", std::string(remote)}, true));
  // A branch's push remote may itself be a URL or path instead of a configured name. git then has
  // no entry to list, so the text is returned as the single address and still gets checked by the
  // caller.
  if (output.exit_code != 0) return std::vector<std::string>{std::string(remote)};
  std::vector<std::string> urls;
  std::string text = git_stdout_text(output);
  // One address per line, and a remote may have several, so the caller has to look at all of them.
  // Empty lines are skipped.
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) urls.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return urls;
}

bool is_local_transport(std::string_view url) {
  // git's own reading: "<helper>::<address>" goes to a remote helper, "<scheme>://" names its transport,
  // and a colon before any slash is the scp-like form of ssh; everything else is a path.
  auto scheme_char = [](char c, bool first) {
    // A scheme must begin with a letter; digits, "+", "-" and "." count only after that.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
  };
  size_t scheme = 0;
  while (scheme < url.size() && scheme_char(url[scheme], scheme == 0)) ++scheme;
  std::string_view rest = url.substr(scheme);
  if (scheme > 0 && rest.starts_with("::")) return false;
  if (scheme > 0 && rest.starts_with("://")) return url.substr(0, scheme) == "file";
  size_t colon = url.find(':'), slash = url.find('/');
  // "host:repo" has its colon first and is remote; "./a:b" has a slash at 1 before the colon at 3
  // and is a path, as is "../repo" with no colon.
  return colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon);
}

// Reads only the refs already fetched and does not contact the server. origin's recorded HEAD
// wins, for example "origin/develop" gives "develop"; without it "main" is tried before "master".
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
  // Refused before git runs, because a leading dash could be read as an option there or in the
  // command that later uses the name.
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
  // Stores the entry being read, if there is one. Resetting it makes a second call harmless, which
  // the call after the loop relies on.
  auto complete = [&] {
    if (!pending) return;
    std::error_code ec;
    pending->is_current = comparable_path(pending->path) == current;
    // The main work tree normally has .git as a directory, while a linked one has a file there
    // that points to the repository. With the error code a path that can't be read counts as false
    // instead of throwing.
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
      // The 9 is the length of "worktree ", and the 18 below that of "branch refs/heads/". An
      // entry with a detached HEAD has no branch line and keeps its branch empty.
      pending = WorkbenchWorktree{std::string(field.substr(9)), std::nullopt, false, false};
    } else if (field.starts_with("branch refs/heads/") && pending) {
      pending->branch = std::string(field.substr(18));
    }
  }
  // Stores the last entry when the listing ends without the closing empty attribute.
  complete();
  return worktrees;
}

Result<std::string> git_show_prefix(const fs::path& folder) {
  std::string prefix = TRY(git_checked(folder, {"rev-parse", "--show-prefix"}));
  // Only the line end goes: a folder name may begin or end with a blank.
  while (!prefix.empty() && (prefix.back() == '\n' || prefix.back() == '\r')) prefix.pop_back();
  // Empty at the top of the repository, otherwise with a closing slash such as "app/", so it can
  // be put before or cut from a path as it is.
  return prefix;
}

// The path counts from the top of the repository, not from the folder. The bytes are returned
// undecoded, which binary files need.
Result<std::string> git_show_head_bytes(const fs::path& folder, std::string_view repo_path) {
  GitOutput output = TRY(run_git_plain(folder, {"show", fmt::format("HEAD:{}", repo_path)}));
  if (output.exit_code != 0)
    return fail(git_error_text(output.stderr_bytes, fmt::format("Failed to read {} from the last commit.", repo_path)));
  return std::move(output.stdout_bytes);
}

// Reads many objects with one git process. The answers come in the order of the names, so the
// result has one entry per name at the same position, none where git has no such object.
Result<std::vector<std::optional<std::string>>> git_read_objects(const fs::path& folder,
                                                                 const std::vector<std::string>& names) {
  std::vector<std::optional<std::string>> objects;
  if (names.empty()) return objects;
  std::string input;
  for (const std::string& name : names) {
    // A line end inside a name would make git see two names, and the answers after it would belong
    // to the wrong ones.
    if (name.find('\n') != std::string::npos) return fail("Git command failed.");
    input += name;
    input += '\n';
  }
  GitOutput output = TRY(run_git_with_input(folder, {"cat-file", "--batch"}, std::move(input)));
  if (output.exit_code != 0) return fail(git_error_text(output.stderr_bytes, "Git command failed."));
  // Per name: "<object> <type> <size>\n<bytes>\n", or "<name> missing\n".
  std::string_view rest = output.stdout_bytes;
  for (size_t i = 0; i < names.size(); ++i) {
    size_t line_end = rest.find('\n');
    if (line_end == std::string_view::npos) return fail("Git command ended before reporting status.");
    std::string_view header = rest.substr(0, line_end);
    rest.remove_prefix(line_end + 1);
    size_t space = header.rfind(' ');
    std::string_view size_text = space == std::string_view::npos ? "" : header.substr(space + 1);
    size_t size = 0;
    bool sized = !size_text.empty() && size_text.find_first_not_of("0123456789") == std::string_view::npos;
    // Builds the number digit by digit: "42" gives 4, then 4 * 10 + 2. For a header without a size
    // the value means nothing and is not used, as `sized` is false.
    for (char c : size_text) size = size * 10 + static_cast<size_t>(c - '0');
    if (!sized || header.ends_with(" missing")) {
      // Such an answer is a header alone, with no content after it, so the next header already
      // stands at the front of `rest`.
      objects.emplace_back();
      continue;
    }
    // The contents may hold line ends, so they are cut by size: after "<object> blob 5" five bytes
    // are taken and six removed, the sixth being the line end git adds. Fewer bytes than that mean
    // that git stopped early.
    if (rest.size() < size + 1) return fail("Git command ended before reporting status.");
    objects.emplace_back(std::string(rest.substr(0, size)));
    rest.remove_prefix(size + 1);
  }
  return objects;
}

// For showing a file as text; callers that need the exact bytes use `git_show_head_bytes`.
Result<std::string> git_show_head_file(const fs::path& folder, std::string_view repo_path) {
  return decode_text_bytes(TRY(git_show_head_bytes(folder, repo_path)));
}
