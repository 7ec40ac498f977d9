#pragma once
// The file changes of a Codex run, read back from its last "files.changed" run event: their review, their
// state on disk, and undo and redo for the whole run or one file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/host.h"
#include "storage/sqlite.h"
#include "workbench/service/review_changes.h"
#include "workbench/store/workbench_records.h"

// The changes of the last "files.changed" event, in payload order; none without one. A payload that is
// not JSON fails with "Failed to read stored run changes: {}".
[[nodiscard]] Result<std::vector<WorkbenchReviewChange>> load_run_changes(const std::vector<WorkbenchRunEvent>& events);

// The run's stored changes as JSON (the disk is not read).
[[nodiscard]] Result<Json> workbench_get_run_review_changes(Guarded<Database>& db, std::string_view run_id);
[[nodiscard]] Result<WorkbenchRunChangeState> workbench_get_run_change_state_worker(
    Guarded<Database>& db, std::string_view run_id, const std::optional<std::string>& relative_path);
[[nodiscard]] Status workbench_undo_run_changes(Guarded<Database>& db, Host& host, std::string_view run_id,
                                                const std::optional<std::string>& relative_path);
[[nodiscard]] Status workbench_redo_run_changes(Guarded<Database>& db, Host& host, std::string_view run_id,
                                                const std::optional<std::string>& relative_path);

// The "path" texts of the elements that are objects with a string "path", at most `limit` of them.
[[nodiscard]] std::vector<std::string> collect_change_paths(const Json& values, size_t limit);
