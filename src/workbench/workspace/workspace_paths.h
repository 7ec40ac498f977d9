#pragma once
// The linked folder of a Workbench and relative paths that are proven to stay inside it before anything
// reads or writes them. Pure functions over the file system: nothing is cached.
//
// On Linux the canonical form is realpath's; letter case is kept and "\" is an ordinary file-name
// character, so relative paths are split at "/" only (the workspace key follows the same rule).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "workbench/store/workbench_records.h"

// The linked folder in canonical form, or "Unsupported workspace provider: {}", "Link a folder first
// before using Workbench.", "Linked folder is missing: {}", "Failed to resolve linked folder {}: {}".
[[nodiscard]] Result<std::filesystem::path> resolve_workspace_folder(const WorkbenchWorkspaceRef& workspace);

// The absolute path inside the linked folder that `relative` names (canonical when it exists), or the
// reason it is refused. A symbolic link on the way, dangling or not, must lead inside the folder.
[[nodiscard]] Result<std::filesystem::path> check_relative_path(const WorkbenchWorkspaceRef& workspace,
                                                                std::string_view relative);

// The same for the entry itself: the folders on the way are followed and proven, the last name is not,
// so that a link there is the link and not what it names.
[[nodiscard]] Result<std::filesystem::path> check_entry_path(const WorkbenchWorkspaceRef& workspace,
                                                             std::string_view relative);

// A relative path (bytes, "/" between names) as the text that names it to the front end and back. A
// UTF-8 path is itself. A name that is not UTF-8 becomes U+0000, then the name with each byte that is no
// part of a UTF-8 sequence, and each "%", written "%" and two upper-case hex digits ("caf\xE9" becomes
// "\0caf%E9"): no file name holds U+0000, so the form never names another file, and the path checks
// above read it back.
[[nodiscard]] std::string relative_path_text(std::string_view bytes);

// The bytes that such a text names; none for a text that names no path.
[[nodiscard]] std::optional<std::string> relative_path_bytes(std::string_view text);

// check_relative_path for a file the editor writes: also refused when the file, once links are followed,
// lies in a folder named ".git" ("Workbench does not write inside a .git folder: {}") or in a repository's
// own folder of another name ("Workbench does not write inside a bare repository: {}").
[[nodiscard]] Result<std::filesystem::path> check_editable_relative_path(const WorkbenchWorkspaceRef& workspace,
                                                                         std::string_view relative);

// Refuses a folder that, once links are followed, is the file system root, is or lies inside a ".git"
// folder, or is or lies inside a repository's own folder of another name (a bare repository): "Workbench
// cannot be linked to the file system root.", "Workbench cannot be linked to a .git folder: {}" and
// "Workbench cannot be linked to a bare repository: {}". A folder that cannot be resolved passes (its
// existence is the caller's check).
[[nodiscard]] Status check_linkable_folder(std::string_view folder);

// Whether `candidate` equals `folder` or lies below it, compared component by component.
[[nodiscard]] bool path_is_inside(const std::filesystem::path& folder, const std::filesystem::path& candidate);

// The work tree that git's discovery finds for `folder`: the nearest of it and the folders above it that
// holds a ".git" folder or file. None outside any repository or inside a repository's own folder.
[[nodiscard]] std::optional<std::filesystem::path> repository_work_tree(const std::filesystem::path& folder);

// Whether anything is at the path (links followed), without the exceptions of std::filesystem.
[[nodiscard]] bool something_exists(const std::filesystem::path& path);
