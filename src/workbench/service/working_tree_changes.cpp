#include "workbench/service/working_tree_changes.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/text_decoding.h"
#include "core/utf8.h"
#include "workbench/events/workbench_events.h"
#include "workbench/service/git_queries.h"
#include "workbench/service/git_runner.h"
#include "workbench/store/workbench_store.h"
#include "workbench/workspace/workspace_paths.h"

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_symbolic_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Why one change is left out of the review, so that the others can still be reviewed and undone: a name
// that is not UTF-8 (no text could name it to the front end, nor name it back), a symbolic link (reading
// or restoring it would follow the link, out of the folder or onto the file it names), a path that the
// path check refuses.
std::optional<std::string> left_out_reason(const fs::path& folder, const WorkbenchReviewChange& change) {
  if (!is_utf8(change.path) || (change.original_path && !is_utf8(*change.original_path)))
    return "its name is not UTF-8 text";
  if (is_symbolic_link(folder / change.path)) return "it is a symbolic link";
  return std::nullopt;
}

void log_left_out(std::string_view path, std::string_view reason) {
  fmt::print(stderr, "[workbench] changes leave out {}: {}\n", decode_utf8_replacing(path), reason);
}

// The status listing of the folder and what lies below it, NUL-separated so that no name is quoted,
// escaped or split, with the folder's place in its repository.
struct FolderStatus {
  std::vector<StatusRecord> records;
  std::string prefix;
};

Result<FolderStatus> read_folder_status(const fs::path& folder) {
  TRY(git_has_commit(folder));
  // The names as bytes: decoded, a name that is not UTF-8 would name another file.
  GitOutput output = TRY(run_git(folder, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--", "."}, true));
  if (output.exit_code != 0) return fail(git_error_text(output.stderr_bytes, "Git command failed."));
  std::string listing = std::move(output.stdout_bytes);
  std::string prefix = TRY(git_show_prefix(folder));
  return FolderStatus{detail::parse_status_records(listing), std::move(prefix)};
}

std::optional<std::string_view> below_prefix(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  if (path.empty()) return std::nullopt;
  return path;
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

std::vector<StatusRecord> detail::parse_status_records(std::string_view z_output) {
  std::vector<StatusRecord> records;
  auto next_field = [&](size_t& pos) -> std::optional<std::string_view> {
    if (pos >= z_output.size()) return std::nullopt;
    size_t end = z_output.find('\0', pos);
    if (end == std::string_view::npos) end = z_output.size();
    std::string_view field = z_output.substr(pos, end - pos);
    pos = end + 1;
    return field;
  };
  size_t pos = 0;
  while (auto field = next_field(pos)) {
    if (field->size() < 4 || (*field)[2] != ' ') continue;
    StatusRecord record{(*field)[0], (*field)[1], std::string(field->substr(3)), std::nullopt};
    // A rename or copy is followed by the path it came from, as a field of its own.
    bool moved = record.index == 'R' || record.index == 'C' || record.worktree == 'R' || record.worktree == 'C';
    if (moved) {
      auto from = next_field(pos);
      if (!from) break;
      record.original_path = std::string(*from);
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::optional<WorkbenchDiffFile> detail::diff_file_for_record(const StatusRecord& record, std::string_view prefix) {
  auto path = below_prefix(record.path, prefix);
  if (!path) return std::nullopt;
  WorkbenchDiffFile file{std::string(*path), "modified", std::nullopt};
  auto has = [&](char code) { return record.index == code || record.worktree == code; };
  if (record.index == '?' && record.worktree == '?') {
    file.status = "untracked";
  } else if (has('R') && record.original_path) {
    auto original = below_prefix(*record.original_path, prefix);
    // Moved in from outside the linked folder: here it is a new file.
    file.status = original ? "renamed" : "added";
    if (original) file.original_path = std::string(*original);
  } else if (has('D')) {
    file.status = "deleted";
  } else if (has('A') || has('C')) {
    file.status = "added";
  }
  return file;
}

Result<std::vector<WorkbenchDiffFile>> workbench_list_diff_files_worker(Guarded<Database>& db,
                                                                      std::string_view workbench_id) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  fs::path folder = TRY(resolve_workspace_folder(workbench.workspace));
  FolderStatus status = TRY(read_folder_status(folder));
  std::vector<WorkbenchDiffFile> files;
  for (const StatusRecord& record : status.records) {
    auto file = detail::diff_file_for_record(record, status.prefix);
    if (!file) continue;
    if (!is_utf8(file->path) || (file->original_path && !is_utf8(*file->original_path))) {
      log_left_out(file->path, "its name is not UTF-8 text");
      continue;
    }
    files.push_back(std::move(*file));
  }
  return files;
}

Result<WorkbenchDiffContent> workbench_read_diff_file_worker(Guarded<Database>& db, std::string_view workbench_id,
                                                             std::string_view relative_path, std::string_view status,
                                                             const std::optional<std::string>& original_path) {
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  fs::path folder = TRY(resolve_workspace_folder(workbench.workspace));
  TRY(git_has_commit(folder));
  WorkbenchDiffContent content{std::string(relative_path), normalize_status(status), original_path, "", ""};
  fs::path path = TRY(check_relative_path(workbench.workspace, relative_path));
  if (content.status != "deleted" && something_exists(path)) content.current_text = TRY(read_workspace_text(path));
  if (content.status != "added" && content.status != "untracked") {
    std::string prefix = TRY(git_show_prefix(folder));
    content.baseline_text = TRY(git_show_head_file(folder, prefix + std::string(original_path.value_or(std::string(relative_path)))));
  }
  return content;
}

namespace {

// Every change with its committed and current text. Files whose bytes would not come back unchanged from
// their decoded text (binary, UTF-16, a byte-order mark) are left out, since undo could only corrupt them;
// so are folders (nested repositories, submodules).
Result<std::vector<WorkbenchReviewChange>> list_review_changes(const Workbench& workbench) {
  fs::path folder = TRY(resolve_workspace_folder(workbench.workspace));
  FolderStatus status = TRY(read_folder_status(folder));
  std::vector<WorkbenchReviewChange> changes;
  for (const StatusRecord& record : status.records) {
    auto file = detail::diff_file_for_record(record, status.prefix);
    if (!file) continue;
    // Staged as new, then deleted from disk: there is nothing at either side to show or restore.
    if (file->status == "deleted" && record.index == 'A') continue;
    WorkbenchReviewChange change{file->path, file->status, kind_for_status(file->status), file->original_path,
                                 std::nullopt, std::nullopt};
    if (auto reason = left_out_reason(folder, change)) {
      log_left_out(change.path, *reason);
      continue;
    }
    auto checked = check_relative_path(workbench.workspace, change.path);
    if (!checked) {
      log_left_out(change.path, checked.error());
      continue;
    }
    fs::path path = std::move(*checked);
    if (is_folder(path)) continue;
    if (change.status != "deleted" && something_exists(path)) {
      std::string bytes = TRY(read_workspace_bytes(path));
      if (!decodes_losslessly(bytes)) continue;
      change.after = std::move(bytes);
    }
    if (change.status != "added" && change.status != "untracked") {
      std::string bytes = TRY(git_show_head_bytes(folder, status.prefix + change.original_path.value_or(change.path)));
      if (!decodes_losslessly(bytes)) continue;
      change.before = std::move(bytes);
    }
    changes.push_back(std::move(change));
  }
  return changes;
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
  if (changes.empty()) return fail("Nothing to undo.");
  std::vector<WorkbenchReviewChange> selected = TRY(select_change_for_path(changes, relative_path));
  TRY(apply_run_changes(workbench.workspace, selected, ApplyDirection::undo));
  for (const std::string& path : path_set(selected)) emit_workbench_file_updated(host, workbench, path, "diff-undo");
  return {};
}
