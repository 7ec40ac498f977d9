#include "workbench/service/review_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/text_decoding.h"
#include "workbench/service/git_queries.h"
#include "workbench/service/git_runner.h"
#include "core/unicode_text.h"
#include "workbench/workspace/workspace_paths.h"

namespace fs = std::filesystem;

namespace {

// "Failed to remove {}: {}" for anything but a missing path; a folder is not removed.
Status delete_file_if_exists(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (::unlink(path.c_str()) != 0)
    return fail(fmt::format("Failed to remove {}: {}", path.string(), os_error_text(errno)));
  return {};
}

// What was at each relative path before the writes began: its bytes, or nothing.
using SavedFiles = std::map<std::string, std::optional<std::string>>;

Status write_bytes(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int error = 0;
  if (fd < 0) {
    error = errno;
  } else {
    for (std::string_view rest = bytes; !rest.empty() && error == 0;) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno != EINTR) error = errno;
      if (n > 0) rest.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  if (error != 0) return fail(fmt::format("Failed to write {}: {}", path.string(), os_error_text(error)));
  return {};
}

// Best effort: stops at its first failure, which the caller does not report.
void restore_saved_files(const WorkbenchWorkspaceRef& workspace, const SavedFiles& saved) {
  for (const auto& [relative, bytes] : saved) {
    auto path = check_relative_path(workspace, relative);
    if (!path || !write_or_delete_file(*path, bytes)) return;
  }
}

std::optional<std::string> encoded(const std::optional<std::string>& text, TextEncoding encoding) {
  if (!text) return std::nullopt;
  return encode_text(*text, encoding);
}

Status write_side(const WorkbenchWorkspaceRef& workspace, const WorkbenchReviewChange& change, ApplyDirection direction) {
  fs::path path = TRY(check_relative_path(workspace, change.path));
  std::optional<fs::path> original;
  if (change.original_path) original = TRY(check_relative_path(workspace, *change.original_path));
  std::optional<std::string> before = change.before_bytes ? change.before_bytes : encoded(change.before, change.before_encoding);
  std::optional<std::string> after = change.after_bytes ? change.after_bytes : encoded(change.after, change.after_encoding);
  if (change.kind != "rename") return write_or_delete_file(path, direction == ApplyDirection::undo ? before : after);
  if (direction == ApplyDirection::undo) {
    TRY(delete_file_if_exists(path));
    if (!original) return fail("Can't restore a renamed file without its original path.");
    return write_or_delete_file(*original, before);
  }
  if (original) TRY(delete_file_if_exists(*original));
  return write_or_delete_file(path, after);
}

}  // namespace

Json to_json(const WorkbenchReviewChange& change) {
  return Json{{"path", change.path},
              {"status", change.status},
              {"kind", change.kind},
              {"originalPath", or_null(change.original_path)},
              {"before", or_null(change.before)},
              {"after", or_null(change.after)}};
}

Json review_changes_to_json(const std::vector<WorkbenchReviewChange>& changes) { return records_to_json(changes); }

Json to_json(const WorkbenchRunChangeState& state) {
  return Json{{"hasChanges", state.has_changes},
              {"canUndo", state.can_undo},
              {"canRedo", state.can_redo},
              {"currentState", state.current_state}};
}

namespace {

// Whether the file holds `expected` (decoded), or nothing is there when `expected` is absent.
// With `bytes`, the file's exact bytes are compared with them instead.
Result<bool> file_matches_text(const fs::path& path, const std::optional<std::string>& expected,
                               const std::optional<std::string>& bytes) {
  if (!something_exists(path)) return !expected.has_value();
  if (bytes) return TRY(read_workspace_bytes(path)) == *bytes;
  std::string text = TRY(read_workspace_text(path));
  return expected && *expected == text;
}

Result<bool> change_matches_disk(const WorkbenchWorkspaceRef& workspace, const WorkbenchReviewChange& change,
                                 ChangeSide side) {
  fs::path path = TRY(check_relative_path(workspace, change.path));
  std::optional<fs::path> original;
  if (change.original_path) original = TRY(check_relative_path(workspace, *change.original_path));
  if (change.kind != "rename")
    return side == ChangeSide::after ? file_matches_text(path, change.after, change.after_bytes)
                                     : file_matches_text(path, change.before, change.before_bytes);
  if (side == ChangeSide::after) {
    if (!TRY(file_matches_text(path, change.after, change.after_bytes))) return false;
    return !original || !something_exists(*original);
  }
  if (!original || !TRY(file_matches_text(*original, change.before, change.before_bytes))) return false;
  return !something_exists(path);
}

}  // namespace

Result<WorkbenchRunChangeState> run_change_state(const WorkbenchWorkspaceRef& workspace,
                                                 const std::vector<WorkbenchReviewChange>& changes) {
  WorkbenchRunChangeState state;
  if (changes.empty()) return state;
  bool all_after = true, all_before = true;
  for (const WorkbenchReviewChange& change : changes) {
    all_after = TRY(change_matches_disk(workspace, change, ChangeSide::after)) && all_after;
    all_before = TRY(change_matches_disk(workspace, change, ChangeSide::before)) && all_before;
  }
  state.has_changes = true;
  state.can_undo = all_after;
  state.can_redo = all_before;
  state.current_state = all_after ? "applied" : all_before ? "undone" : "diverged";
  return state;
}

std::vector<std::string> path_set(const std::vector<WorkbenchReviewChange>& changes) {
  std::vector<std::string> paths;
  auto add = [&](const std::string& path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  };
  for (const WorkbenchReviewChange& change : changes) {
    add(change.path);
    if (change.original_path) add(*change.original_path);
  }
  return paths;
}

Result<std::vector<WorkbenchReviewChange>> select_change_for_path(const std::vector<WorkbenchReviewChange>& changes,
                                                                  const std::optional<std::string>& relative_path) {
  if (!relative_path) return changes;
  std::vector<WorkbenchReviewChange> selected;
  for (const WorkbenchReviewChange& change : changes)
    if (change.path == *relative_path) selected.push_back(change);
  if (selected.empty()) return fail("That file no longer has changes to undo.");
  return selected;
}

namespace {

// Stages the changes' paths ("add -A -- <paths>"); nothing to run for no paths.
Status git_add_paths(const fs::path& folder, const std::vector<WorkbenchReviewChange>& changes) {
  std::vector<std::string> paths = path_set(changes);
  if (paths.empty()) return {};
  // A removed file that git never tracked matches no pathspec, and "add" would fail on it: stage only
  // what exists or what the index knows.
  std::vector<std::string> list_args{"ls-files", "-z", "--"};
  list_args.insert(list_args.end(), paths.begin(), paths.end());
  std::string listing = TRY(git_checked(folder, list_args));
  std::set<std::string> indexed;  // paths relative to the folder, as ls-files prints them
  for (size_t pos = 0; pos < listing.size();) {
    size_t end = listing.find('\0', pos);
    if (end == std::string::npos) end = listing.size();
    indexed.insert(listing.substr(pos, end - pos));
    pos = end + 1;
  }
  std::vector<std::string> staged;
  for (const std::string& path : paths) {
    struct stat info {};
    if (indexed.contains(path) || ::lstat((folder / path).c_str(), &info) == 0) staged.push_back(path);
  }
  if (staged.empty()) return {};
  std::vector<std::string> args{"add", "-A", "--"};
  args.insert(args.end(), staged.begin(), staged.end());
  GitOutput output = TRY(run_git(folder, args, true));
  if (output.exit_code != 0)
    return fail(git_error_text(output.stderr_bytes, "Failed to update git after undoing these files."));
  return {};
}

}  // namespace

Status write_or_delete_file(const fs::path& path, const std::optional<std::string>& text) {
  if (!text) return delete_file_if_exists(path);
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(fmt::format("Failed to create {}: {}", path.parent_path().string(), os_error_text(ec)));
  }
  return write_bytes(path, *text);
}

Status apply_run_changes(const WorkbenchWorkspaceRef& workspace, const std::vector<WorkbenchReviewChange>& changes,
                         ApplyDirection direction) {
  bool undo = direction == ApplyDirection::undo;
  for (const WorkbenchReviewChange& change : changes) {
    if (!TRY(change_matches_disk(workspace, change, undo ? ChangeSide::after : ChangeSide::before))) {
      return fail(undo ? "These files can't be undone anymore because they changed again after Codex edited them."
                       : "These files can't be redone anymore because they changed again after the undo.");
    }
  }

  // Bytes, not decoded text, so that a rollback gives every file back exactly.
  SavedFiles saved;
  auto save = [&](const std::string& relative) -> Status {
    if (saved.contains(relative)) return {};
    fs::path path = TRY(check_relative_path(workspace, relative));
    std::optional<std::string> bytes;
    if (something_exists(path)) bytes = TRY(read_workspace_bytes(path));
    saved.emplace(relative, std::move(bytes));
    return {};
  };
  for (const WorkbenchReviewChange& change : changes) {
    TRY(save(change.path));
    if (change.original_path) TRY(save(*change.original_path));
  }

  for (const WorkbenchReviewChange& change : changes) {
    if (Status written = write_side(workspace, change, direction); !written) {
      restore_saved_files(workspace, saved);
      return written;
    }
  }
  if (!undo) return {};

  fs::path folder = TRY(resolve_workspace_folder(workspace));
  if (!TRY(git_is_inside_work_tree(folder))) return {};
  if (Status staged = git_add_paths(folder, changes); !staged) {
    restore_saved_files(workspace, saved);
    return staged;
  }
  return {};
}
