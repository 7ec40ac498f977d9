#pragma once
// How the linked folder's working tree differs from its last commit, and the undo of such changes. Read
// afresh from git and the disk on every call.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/host.h"
#include "storage/sqlite.h"
#include "workbench/service/folder_status.h"
#include "workbench/service/review_changes.h"
#include "workbench/store/workbench_record.h"

struct WorkbenchDiffFile {
  std::string path;  // relative to the linked folder; for a move, the new path
  std::string status;
  std::optional<std::string> original_path;  // for "renamed" only
};

struct WorkbenchDiffContent {
  std::string path;
  std::string status;
  std::optional<std::string> original_path;
  std::string baseline_text;
  std::string current_text;
};

[[nodiscard]] Json to_json(const WorkbenchDiffFile& file);
// Keys path, status, originalPath, baselineLabel ("Last Committed"), currentLabel ("Current Changes"),
// baselineText, currentText.
[[nodiscard]] Json to_json(const WorkbenchDiffContent& content);

[[nodiscard]] Result<std::vector<WorkbenchDiffFile>> workbench_list_diff_files_worker(Guarded<Database>& db,
                                                                                    std::string_view workbench_id);
[[nodiscard]] Result<WorkbenchDiffContent> workbench_read_diff_file_worker(
    Guarded<Database>& db, std::string_view workbench_id, std::string_view relative_path, std::string_view status,
    const std::optional<std::string>& original_path);

[[nodiscard]] Result<std::vector<WorkbenchReviewChange>> workbench_get_review_changes_worker(
    Guarded<Database>& db, std::string_view workbench_id);

// Puts one file (or every file) back as it is in the last commit, then announces each path.
[[nodiscard]] Status workbench_undo_review_changes(Guarded<Database>& db, Host& host, std::string_view workbench_id,
                                                   const std::optional<std::string>& relative_path);

// For the tests of working_tree_changes.cpp only.
namespace detail {

// The entry as a change of the folder at `prefix` in its repository (paths made relative to it, in the
// text form of relative_path_text); none for an entry outside the folder.
[[nodiscard]] std::optional<WorkbenchDiffFile> diff_file_for_record(const StatusEntry& entry, std::string_view prefix);

}  // namespace detail
