#pragma once
// The access policy for paths that the front end names: a file is read, opened, copied or deleted only
// when its canonical path (every link resolved) lies inside a managed data folder, and a file is written
// only where its canonical parent lies inside the folder it belongs to.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// The managed data folders: "attachments" and "paste-temp" of `$LOCALDATA/elvora`, and unless a caller
// leaves it out, "webview-pdfs" of the per-application folder.
enum class ManagedRoots { with_app_folder, elvora_only };

// `$LOCALDATA/elvora/paste-temp`, not made canonical; it may not exist.
[[nodiscard]] std::filesystem::path paste_temp_dir();

// The canonical path of an existing regular file inside a managed folder, or the refusal
// "Refusing to {operation} '{path}': file is outside Elvora-managed storage" (or an error of
// canonicalize_existing_file). `operation` names what the caller is about to do ("read", "delete", ...).
[[nodiscard]] Result<std::filesystem::path> resolve_app_data_path(std::string_view path, std::string_view operation,
                                                                  ManagedRoots roots = ManagedRoots::with_app_folder);

// "Failed to resolve {path}: {}", "Failed to inspect {canonical}: {}" or "Not a file: {canonical}".
[[nodiscard]] Result<std::filesystem::path> canonicalize_existing_file(std::string_view path);

// The canonical folder that would hold `path`: "Path has no parent directory: {}", "Failed to resolve
// {parent}: {}" or "Parent is not a directory: {}".
[[nodiscard]] Result<std::filesystem::path> canonicalize_parent_dir(std::string_view path);

// Succeeds when the canonical parent of `destination` lies inside canonical `root`; only the parent is
// judged. "Refusing to {} '{}': path has no parent", "Failed to resolve {}: {}" or
// "Refusing to {} '{}': destination is outside {root}".
[[nodiscard]] Status check_destination_inside(const std::filesystem::path& destination,
                                              const std::filesystem::path& root, std::string_view operation);

// A user-chosen export: a .png or .pdf name (any letter case) in an existing folder. Returns `path`
// unchanged; "Exports are limited to .png and .pdf destinations." or an error of canonicalize_parent_dir.
[[nodiscard]] Result<std::string> check_export_destination(std::string_view path);

// For the tests of access_policy.cpp only.
namespace detail {

// The managed folders that exist, each made canonical, in their fixed order; asked anew on every call.
[[nodiscard]] std::vector<std::filesystem::path> managed_roots(ManagedRoots roots);

}  // namespace detail
