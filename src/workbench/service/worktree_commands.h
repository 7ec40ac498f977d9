#pragma once
// Git worktrees of the repository that holds a workbench's linked folder: created beside the folder on a
// new branch, opened in a new or the current workbench, and removed with or without their branch.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "core/result.h"
#include "storage/sqlite.h"
#include "workbench/store/workbench_record.h"

// A folder name longer than the file system takes is refused before git runs; a failed add leaves no new
// branch behind and fails with git's error.
[[nodiscard]] Result<WorkbenchWorktree> workbench_create_worktree(Guarded<Database>& db, std::string_view workbench_id,
                                                                  std::string_view branch_name);
// openMode "newWorkbench" copies the workbench onto the worktree; "replaceCurrent" relinks it.
[[nodiscard]] Result<Workbench> workbench_open_worktree(Guarded<Database>& db, std::string_view workbench_id,
                                                        std::string_view path, std::string_view open_mode);
[[nodiscard]] Status workbench_delete_worktree(Guarded<Database>& db, std::string_view workbench_id,
                                               std::string_view path, bool delete_branch);

// For the tests of worktree_commands.cpp only.
namespace detail {

// The first free path beside `folder` for the branch: "<base>-<slug>", then "-2", "-3", ...
[[nodiscard]] std::filesystem::path choose_worktree_path(const std::filesystem::path& folder, std::string_view branch);
// The folder name part made from a branch name: ASCII letters lowered, digits kept, every other run of
// characters one "-", no "-" at either end.
[[nodiscard]] std::string worktree_slug(std::string_view branch);

}  // namespace detail
