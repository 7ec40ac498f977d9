/*
 * Compares the linked folder with its last commit and turns the result into a file list, the two
 * texts of one file, or review changes that can be undone. The list and the review start from
 * git's status entries, which are narrowed to the folder and given one status that decides which
 * sides to read. For the review, the current side is read from disk entry by entry and the
 * committed side afterwards in one batch, matched up by position. Undo builds the review anew and
 * hands the chosen part to apply_run_changes.
 */
#include "workbench/service/working_tree_changes.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/text_decoding.h"
#include "core/utf8.h"
#include "workbench/events/workbench_events.h"
#include "workbench/service/git_queries.h"
#include "workbench/service/folder_status.h"
#include "workbench/service/git_runner.h"
#include "workbench/store/workbench_store.h"
#include "workbench/workspace/workspace_entries.h"
#include "workbench/workspace/workspace_paths.h"

namespace fs = std::filesystem;

namespace {

// The path may hold bytes that are not UTF-8, so it is decoded with replacement before it is
// printed.
void log_left_out(std::string_view path, std::string_view reason) {
  fmt::print(stderr, "[workbench] changes leave out {}: {}\n", decode_utf8_replacing(path), reason);
}

}  // namespace

Json to_json(const WorkbenchDiffFile& file) {
  return Json{{"path", file.path}, {"status", file.status}, {"originalPath", or_null(file.original_path)}};
}

Json to_json(const WorkbenchDiffContent& content) {
  return Json{{"path", content.path},
              {"status", content.status},
              {"originalPath", or_null(content.original_path)},
              {"baselineLabel", "Last Committed"},
              {"currentLabel", "Current Changes"},
              {"baselineText", content.baseline_text},
              {"currentText", content.current_text}};
}

namespace {

// "added", "deleted", "renamed" and "untracked" stand for themselves, anything else is "modified".
std::string normalize_status(std::string_view status) {
  for (const char* kept : {"added", "deleted", "renamed", "untracked"})
    if (status == kept) return kept;
  return "modified";
}

std::string kind_for_status(std::string_view status) {
  if (status == "added" || status == "untracked") return "add";
  if (status == "deleted") return "delete";
  if (status == "renamed") return "rename";
  return "update";
}

}  // namespace

// The order of the tests decides when an entry carries several letters: a file staged as new and
// then deleted from disk has both A and D and becomes "deleted", while a file renamed within the
// folder stays "renamed" even when it is also gone from disk. A copy counts as "added", and what
// matches no test keeps "modified".
std::optional<WorkbenchDiffFile> detail::diff_file_for_record(const StatusEntry& entry, std::string_view prefix) {
  auto path = path_below_prefix(entry.path, prefix);
  if (!path) return std::nullopt;
  WorkbenchDiffFile file{relative_path_text(*path), "modified", std::nullopt};
  if (entry.untracked()) {
    file.status = "untracked";
  } else if (entry.has('R') && entry.original_path) {
    auto original = path_below_prefix(*entry.original_path, prefix);
    // Moved in from outside the linked folder: here it is a new file.
    file.status = original ? "renamed" : "added";
    if (original) file.original_path = relative_path_text(*original);
  } else if (entry.has('D')) {
    file.status = "deleted";
  } else if (entry.has('A') || entry.has('C')) {
    file.status = "added";
  }
  return file;
}

Result<std::vector<WorkbenchDiffFile>> workbench_list_diff_files_worker(Guarded<Database>& db,
                                                                      std::string_view workbench_id) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  fs::path folder = TRY(resolve_workspace_folder(workbench.workspace));
  TRY(git_has_commit(folder));
  FolderStatus status = TRY(read_folder_status(folder));
  std::vector<WorkbenchDiffFile> files;
  for (const StatusEntry& entry : status.entries)
    if (auto file = detail::diff_file_for_record(entry, status.prefix)) files.push_back(std::move(*file));
  return files;
}

Result<WorkbenchDiffContent> workbench_read_diff_file_worker(Guarded<Database>& db, std::string_view workbench_id,
                                                             std::string_view relative_path, std::string_view status,
                                                             const std::optional<std::string>& original_path) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  fs::path folder = TRY(resolve_workspace_folder(workbench.workspace));
  TRY(git_has_commit(folder));
  // The status comes from the caller, so an unknown one becomes "modified" and both sides are
  // read.
  WorkbenchDiffContent content{std::string(relative_path), normalize_status(status), original_path, "", ""};
  // A link is its own text, as git keeps it: where it points.
  fs::path path = TRY(check_entry_path(workbench.workspace, relative_path));
  if (content.status != "deleted") content.current_text = decode_text_bytes(TRY(read_entry(path)).bytes);
  if (content.status != "added" && content.status != "untracked") {
    std::string prefix = TRY(git_show_prefix(folder));
    // The commit knows a moved file by its old path, and git names files from the top of the
    // repository: with prefix "app/" and file "a.txt" it is asked for "app/a.txt". The prefix is
    // joined as it is, so it must end in a slash unless it is empty.
    std::string named(original_path.value_or(std::string(relative_path)));
    content.baseline_text = TRY(git_show_head_file(folder, prefix + relative_path_bytes(named).value_or(named)));
  }
  return content;
}

namespace {

// Every change with its committed and current text, the committed ones read through one batch. Files
// whose bytes would not come back unchanged from their decoded text (binary, UTF-16, a byte-order mark)
// are left out, since undo could only corrupt them; so are folders (nested repositories, submodules). A
// symbolic link is a change of the link, its text where it points, as git keeps it.
Result<std::vector<WorkbenchReviewChange>> list_review_changes(const Workbench& workbench) {
  fs::path folder = TRY(resolve_workspace_folder(workbench.workspace));
  TRY(git_has_commit(folder));
  FolderStatus status = TRY(read_folder_status(folder));
  std::vector<WorkbenchReviewChange> changes;
  std::vector<std::string> committed;  // the object of each change's before side, in change order
  for (const StatusEntry& entry : status.entries) {
    // Either mode is enough: a submodule may be on the committed side, the disk side or both.
    if (entry.head_mode == git_submodule_mode || entry.worktree_mode == git_submodule_mode) continue;
    auto file = detail::diff_file_for_record(entry, status.prefix);
    if (!file) continue;
    WorkbenchReviewChange change{file->path, file->status, kind_for_status(file->status), file->original_path,
                                 std::nullopt, std::nullopt};
    bool has_before = change.status != "added" && change.status != "untracked";
    // Staged as new, then deleted from disk: there is nothing at either side to show or restore.
    if (has_before && entry.head_object.empty()) continue;
    auto checked = check_entry_path(workbench.workspace, change.path);
    // A refused path is logged and skipped, so it does not block the review of the others.
    if (!checked) {
      log_left_out(change.path, checked.error());
      continue;
    }
    struct stat info {};
    // lstat looks at the link itself, so a link to a folder is kept as a link while real folders
    // are skipped. When nothing is there the call fails and the entry goes on.
    if (::lstat(checked->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (change.status != "deleted") {
      EntryContent now = TRY(read_entry(*checked));
      if (now.kind == EntryContent::Kind::file && !decodes_losslessly(now.bytes)) continue;
      if (now.kind == EntryContent::Kind::link && !is_utf8(now.bytes)) continue;
      // Nothing on disk leaves `after` absent, as for a file that was renamed and then removed.
      if (now.kind != EntryContent::Kind::none) change.after = std::move(now.bytes);
      change.after_link = now.kind == EntryContent::Kind::link;
    }
    // Queued after the last `continue` of the loop, so that `committed` gains an object exactly
    // when a change with a before side is added to `changes`.
    if (has_before) {
      change.before_link = entry.head_mode == git_symlink_mode;
      committed.push_back(entry.head_object);
    }
    changes.push_back(std::move(change));
  }
  std::vector<std::optional<std::string>> texts = TRY(git_read_objects(folder, committed));
  std::vector<WorkbenchReviewChange> kept;
  kept.reserve(changes.size());
  size_t next = 0;
  for (WorkbenchReviewChange& change : changes) {
    // Must stay the same test as has_before above, or the texts shift to the wrong files. For
    // modified, untracked, deleted, `committed` holds two objects: the first change takes
    // texts[0], the second none, the third texts[1]. `next` moves on even when the change is then
    // left out.
    if (change.status != "added" && change.status != "untracked") {
      std::optional<std::string>& text = texts[next++];
      if (!text) return fail(fmt::format("Failed to read {} from the last commit.", change.original_path.value_or(change.path)));
      if (change.before_link ? !is_utf8(*text) : !decodes_losslessly(*text)) continue;
      change.before = std::move(*text);
    }
    kept.push_back(std::move(change));
  }
  return kept;
}

}  // namespace

Result<std::vector<WorkbenchReviewChange>> workbench_get_review_changes_worker(Guarded<Database>& db,
                                                                             std::string_view workbench_id) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  return list_review_changes(workbench);
}

Status workbench_undo_review_changes(Guarded<Database>& db, Host& host, std::string_view workbench_id,
                                     const std::optional<std::string>& relative_path) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  std::vector<WorkbenchReviewChange> changes = TRY(list_review_changes(workbench));
  // Tested before the selection, so that a folder without changes gives this message even when a
  // path was asked for.
  if (changes.empty()) return fail("Nothing to undo.");
  std::vector<WorkbenchReviewChange> selected = TRY(select_change_for_path(changes, relative_path));
  TRY(apply_run_changes(workbench.workspace, selected, ApplyDirection::undo));
  // Reached after a successful write only; a move announces its new path and its old one.
  for (const std::string& path : path_set(selected)) emit_workbench_file_updated(host, workbench, path, "diff-undo");
  return {};
}
