/*
 * Compares recorded file changes with what the workspace holds on disk, and undoes or redoes them
 * there. The state query tells which direction is possible; applying makes the same comparison
 * again before it writes anything. It then saves the current content of the paths involved, writes
 * the wanted side of each change, and tries to put the saved content back if a write fails. An
 * undo inside a git work tree also stages the touched paths, while a redo leaves the index alone.
 */
#include "workbench/service/review_changes.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/text_decoding.h"
#include "workbench/service/git_queries.h"
#include "workbench/service/git_runner.h"
#include "workbench/workspace/workspace_entries.h"
#include "workbench/workspace/workspace_paths.h"

namespace fs = std::filesystem;

namespace {

// What was at each relative path before the writes began.
using SavedEntries = std::map<std::string, EntryContent>;

// Best effort: stops at its first failure, which the caller does not report.
void restore_saved_entries(const WorkbenchWorkspaceRef& workspace, const SavedEntries& saved) {
  for (const auto& [relative, entry] : saved) {
    auto path = check_entry_path(workspace, relative);
    if (!path) return;
    // Absent bytes mean that nothing was at the path, which differs from an empty file, whose
    // bytes are an empty string.
    std::optional<std::string> bytes;
    if (entry.kind != EntryContent::Kind::none) bytes = entry.bytes;
    if (!write_entry(*path, bytes, entry.kind == EntryContent::Kind::link)) return;
  }
}

// An absent side stays absent; encoding it as empty text would turn "no file" into an empty file.
std::optional<std::string> encoded(const std::optional<std::string>& text, TextEncoding encoding) {
  if (!text) return std::nullopt;
  return encode_text(*text, encoding);
}

// Undo writes the before side and redo the after side. Both paths are checked before either is
// touched, so a refused original path fails with nothing written by this change.
Status write_side(const WorkbenchWorkspaceRef& workspace, const WorkbenchReviewChange& change, ApplyDirection direction) {
  fs::path path = TRY(check_entry_path(workspace, change.path));
  std::optional<fs::path> original;
  if (change.original_path) original = TRY(check_entry_path(workspace, *change.original_path));
  // A link's text is its target and is passed on unencoded. For a file the recorded bytes come
  // first; only without them is the text encoded again, in the encoding recorded for that side.
  auto side = [&](bool before) {
    if (before) return change.before_link ? change.before : change.before_bytes ? change.before_bytes : encoded(change.before, change.before_encoding);
    return change.after_link ? change.after : change.after_bytes ? change.after_bytes : encoded(change.after, change.after_encoding);
  };
  bool undo = direction == ApplyDirection::undo;
  if (change.kind != "rename") return write_entry(path, side(undo), undo ? change.before_link : change.after_link);
  if (undo) {
    TRY(delete_file_if_exists(path));
    if (!original) return fail("Can't restore a renamed file without its original path.");
    return write_entry(*original, side(true), change.before_link);
  }
  // The old file goes first: in a rename from "a" to "a/b", the file "a" would stand where the
  // directory is needed.
  if (original) TRY(delete_file_if_exists(*original));
  return write_entry(path, side(false), change.after_link);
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

// Whether the path holds the side: nothing when `expected` is absent; else a link to `expected` for a
// link side, or a file (not a link) whose decoded text is `expected`, or whose bytes are `bytes`.
Result<bool> side_matches(const fs::path& path, const std::optional<std::string>& expected,
                          const std::optional<std::string>& bytes, bool link) {
  EntryContent entry = TRY(read_entry(path));
  // A missing entry matches only an absent side; an expected empty text still needs an empty file.
  if (entry.kind == EntryContent::Kind::none) return !expected.has_value();
  if (!expected || link != (entry.kind == EntryContent::Kind::link)) return false;
  if (link) return entry.bytes == *expected;
  // Recorded bytes decide alone when there are any. This is stricter than the text, since
  // different bytes can decode to the same text.
  if (bytes) return entry.bytes == *bytes;
  return decode_text_bytes(entry.bytes) == *expected;
}

bool nothing_at(const fs::path& path) {
  // lstat looks at the link itself, so a link whose target is gone still counts as something at
  // the path.
  struct stat info {};
  return ::lstat(path.c_str(), &info) != 0;
}

Result<bool> change_matches_disk(const WorkbenchWorkspaceRef& workspace, const WorkbenchReviewChange& change,
                                 ChangeSide side) {
  fs::path path = TRY(check_entry_path(workspace, change.path));
  std::optional<fs::path> original;
  if (change.original_path) original = TRY(check_entry_path(workspace, *change.original_path));
  auto after = [&](const fs::path& at) { return side_matches(at, change.after, change.after_bytes, change.after_link); };
  auto before = [&](const fs::path& at) { return side_matches(at, change.before, change.before_bytes, change.before_link); };
  if (change.kind != "rename") return side == ChangeSide::after ? after(path) : before(path);
  // A rename is in its after state only when the new path holds the content and the old path is
  // empty; a copy left at the old path is a mismatch.
  if (side == ChangeSide::after) {
    if (!TRY(after(path))) return false;
    return !original || nothing_at(*original);
  }
  // Without an original path there is no place to look for the before side, so such a rename never
  // counts as undone.
  if (!original || !TRY(before(*original))) return false;
  return nothing_at(path);
}

}  // namespace

Result<WorkbenchRunChangeState> run_change_state(const WorkbenchWorkspaceRef& workspace,
                                                 const std::vector<WorkbenchReviewChange>& changes) {
  WorkbenchRunChangeState state;
  // Without this return both flags below would stay true, and an empty list would be reported as
  // applied.
  if (changes.empty()) return state;
  bool all_after = true, all_before = true;
  for (const WorkbenchReviewChange& change : changes) {
    // The comparison stands left of "&&" so that it runs even after an earlier mismatch; a path
    // that cannot be read then fails the query whatever came before it.
    all_after = TRY(change_matches_disk(workspace, change, ChangeSide::after)) && all_after;
    all_before = TRY(change_matches_disk(workspace, change, ChangeSide::before)) && all_before;
  }
  state.has_changes = true;
  state.can_undo = all_after;
  state.can_redo = all_before;
  // Both flags can be true, for instance when each change has equal sides; "applied" then wins.
  state.current_state = all_after ? "applied" : all_before ? "undone" : "diverged";
  return state;
}

// Keeps the order of first appearance and drops repeats: a rename of "a" to "b" followed by
// another change of "b" gives "b", "a".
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

// Without a path the whole list comes back, even an empty one. With a path only the current name
// counts: asking for a rename by its old name selects nothing for it.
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
  // The paths as bytes: a name that is not UTF-8 travels in its text form.
  std::vector<std::string> paths;
  for (const std::string& text : path_set(changes))
    if (auto bytes = relative_path_bytes(text)) paths.push_back(std::move(*bytes));
  // With no path given, ls-files below would list the whole folder.
  if (paths.empty()) return {};
  // A removed file that git never tracked matches no pathspec, and "add" would fail on it: stage only
  // what exists or what the index knows.
  std::vector<std::string> list_args{"ls-files", "-z", "--"};
  // With "-z" the names come unquoted and end in NUL, so a name that holds a line feed stays in
  // one piece.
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
    // A file deleted by the undo but known to the index is kept, so that its removal gets staged.
    // One that the index does not know and the undo deleted is left out.
    if (indexed.contains(path) || ::lstat((folder / path).c_str(), &info) == 0) staged.push_back(path);
  }
  // This return matters: "add -A" without a path would stage the entire work tree, including
  // changes that have nothing to do with the undo.
  if (staged.empty()) return {};
  std::vector<std::string> args{"add", "-A", "--"};
  args.insert(args.end(), staged.begin(), staged.end());
  GitOutput output = TRY(run_git(folder, args, true));
  if (output.exit_code != 0)
    return fail(git_error_text(output.stderr_bytes, "Failed to update git after undoing these files."));
  return {};
}

}  // namespace

Status apply_run_changes(const WorkbenchWorkspaceRef& workspace, const std::vector<WorkbenchReviewChange>& changes,
                         ApplyDirection direction) {
  bool undo = direction == ApplyDirection::undo;
  // The whole list is compared before the first write, so a mismatch leaves the disk untouched. An
  // undo expects the after side on disk, a redo the before side. Two changes of one path pass only
  // if both match what it holds now.
  for (const WorkbenchReviewChange& change : changes) {
    if (!TRY(change_matches_disk(workspace, change, undo ? ChangeSide::after : ChangeSide::before))) {
      return fail(undo ? "These files can't be undone anymore because they changed again after Codex edited them."
                       : "These files can't be redone anymore because they changed again after the undo.");
    }
  }

  // Bytes, not decoded text, so that a rollback gives every file back exactly.
  SavedEntries saved;
  // A path named by several changes is read once. Saving is finished before the writing starts, so
  // the map holds only content from before this call, and a failed read here has changed nothing.
  auto save = [&](const std::string& relative) -> Status {
    if (saved.contains(relative)) return {};
    fs::path path = TRY(check_entry_path(workspace, relative));
    saved.emplace(relative, TRY(read_entry(path)));
    return {};
  };
  for (const WorkbenchReviewChange& change : changes) {
    TRY(save(change.path));
    if (change.original_path) TRY(save(*change.original_path));
  }

  for (const WorkbenchReviewChange& change : changes) {
    // The restore covers the saved paths as a whole, including those not yet written. The caller
    // gets the error of the write, not that of the restore.
    if (Status written = write_side(workspace, change, direction); !written) {
      restore_saved_entries(workspace, saved);
      return written;
    }
  }
  if (!undo) return {};

  fs::path folder = TRY(resolve_workspace_folder(workspace));
  // Outside a work tree there is nothing to stage, and the undo is already complete.
  if (!TRY(git_is_inside_work_tree(folder))) return {};
  // Failed staging counts as a failed undo: the files are put back as they were before it, and
  // git's error is returned.
  if (Status staged = git_add_paths(folder, changes); !staged) {
    restore_saved_entries(workspace, saved);
    return staged;
  }
  return {};
}
