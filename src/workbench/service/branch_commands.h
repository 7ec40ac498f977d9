#pragma once
// Branches, commit and push of the repository that holds a workbench's linked folder. Each runs git at
// once and answers nothing but success or one error text; none sends an event.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/guarded.h"
#include "core/result.h"
#include "storage/sqlite.h"
#include "workbench/store/workbench_record.h"

// The steps every branch, commit, push and worktree command runs first: the workbench, its resolved
// folder, and a git work tree there.
struct OpenedRepository {
  Workbench workbench;
  std::filesystem::path folder;
};
[[nodiscard]] Result<OpenedRepository> open_workbench_repository(Guarded<Database>& db, std::string_view workbench_id);

// The name trimmed of Unicode white space; "Enter a branch name first." when nothing is left.
[[nodiscard]] Result<std::string> require_branch_name(std::string_view name);

[[nodiscard]] Status workbench_create_branch(Guarded<Database>& db, std::string_view workbench_id, std::string_view name);
[[nodiscard]] Status workbench_switch_branch(Guarded<Database>& db, std::string_view workbench_id, std::string_view name);
[[nodiscard]] Status workbench_delete_branch(Guarded<Database>& db, std::string_view workbench_id, std::string_view name);
[[nodiscard]] Status workbench_commit_all(Guarded<Database>& db, std::string_view workbench_id, std::string_view message);
[[nodiscard]] Status workbench_push_branch(Guarded<Database>& db, std::string_view workbench_id);
