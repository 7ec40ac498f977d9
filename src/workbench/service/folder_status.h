#pragma once
// What git's status lists under a linked folder, read as bytes from its NUL-separated porcelain v2 form,
// so that no name is quoted, escaped or split: the status columns, the modes and object at HEAD, and the
// path(s) from the top of the repository; with the folder's place in its repository.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct StatusEntry {
  char index = '.';     // X: the index against HEAD ("." unchanged, "?" for an untracked file)
  char worktree = '.';  // Y: the work tree against the index
  uint32_t head_mode = 0;      // at HEAD (of the original path for a move); 0 when HEAD has none
  uint32_t worktree_mode = 0;  // 0 for a file that is gone
  std::string head_object;     // at HEAD, as git names it; empty when HEAD has none
  std::string path;            // from the top of the repository
  std::optional<std::string> original_path;  // moves and copies

  [[nodiscard]] bool untracked() const { return index == '?'; }
  [[nodiscard]] bool has(char code) const { return index == code || worktree == code; }
};

// Modes as git writes them.
constexpr uint32_t git_symlink_mode = 0120000;
constexpr uint32_t git_submodule_mode = 0160000;

struct FolderStatus {
  std::vector<StatusEntry> entries;
  std::string prefix;  // the folder's path inside its repository ("app/"), "" at the top
};

// "status --porcelain=v2 -z --untracked-files=all -- ." in the folder, with its prefix.
[[nodiscard]] Result<FolderStatus> read_folder_status(const std::filesystem::path& folder);

// The path below the folder at `prefix`, none for a path outside it.
[[nodiscard]] std::optional<std::string_view> path_below_prefix(std::string_view path, std::string_view prefix);

// For the tests of folder_status.cpp only.
namespace detail {
[[nodiscard]] std::vector<StatusEntry> parse_status_listing(std::string_view z_output);
}  // namespace detail
