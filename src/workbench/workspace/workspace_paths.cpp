#include "workbench/workspace/workspace_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "core/unicode_text.h"

namespace fs = std::filesystem;

namespace {

// Whether a file-name component is ".git" in any letter case: a case-insensitive mount serves ".GIT" as
// the repository's own folder.
bool is_git_folder_name(const fs::path& name) {
  const std::string& text = name.native();
  if (text.size() != 4 || text[0] != '.') return false;
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
  return lower(text[1]) == 'g' && lower(text[2]) == 'i' && lower(text[3]) == 't';
}

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether a folder is a repository's own folder as git recognises one, whatever its name (a bare
// repository, a separate git folder): a HEAD, and objects and refs or a pointer to the common folder.
bool is_git_directory(const fs::path& folder) {
  struct stat info {};
  if (::lstat((folder / "HEAD").c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) return false;
  if (::stat((folder / "commondir").c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
  return is_folder(folder / "objects") && is_folder(folder / "refs");
}

// The nearest of `path` and the folders above it that is a repository's own folder.
std::optional<fs::path> git_directory_around(const fs::path& path) {
  for (fs::path folder = path;; folder = folder.parent_path()) {
    if (is_git_directory(folder)) return folder;
    if (folder == folder.parent_path() || folder.empty()) return std::nullopt;
  }
}

constexpr const char* escapes_text = "Path escapes the linked Workbench folder.";
constexpr const char* unprovable_text = "Could not prove Workbench path stays inside the linked folder.";
constexpr int max_link_hops = 40;

bool exists_following_links(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_symbolic_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

Result<fs::path> canonical_or(const fs::path& path, std::string_view what) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(fmt::format("{} {}: {}", what, path.string(), os_error_text(ec)));
  return canonical;
}

// Where a path below the root really leads: its canonical path when it exists, else where a write
// would create it (through a dangling link on the way, too).
struct Destination {
  fs::path path;
  bool exists = false;
};

// Proves that `target` (below the canonical `root`, possibly through links) stays inside `root`.
Result<Destination> prove_inside(const fs::path& root, const fs::path& target, int hops_left) {
  if (exists_following_links(target)) {
    fs::path canonical = TRY(canonical_or(target, "Failed to resolve"));
    if (!path_is_inside(root, canonical)) return fail(escapes_text);
    return Destination{canonical, true};
  }
  fs::path child = target;
  fs::path ancestor = target.parent_path();
  while (!exists_following_links(ancestor)) {
    if (ancestor == ancestor.parent_path() || ancestor.empty()) return fail(unprovable_text);
    child = ancestor;
    ancestor = ancestor.parent_path();
  }
  fs::path canonical_ancestor = TRY(canonical_or(ancestor, "Failed to resolve"));
  if (!path_is_inside(root, canonical_ancestor)) return fail(escapes_text);
  // The first missing component may be a dangling link: a write through it would land where it points.
  if (!is_symbolic_link(child)) return Destination{canonical_ancestor / target.lexically_relative(ancestor), false};
  if (hops_left == 0) return fail(unprovable_text);
  std::error_code ec;
  fs::path link = fs::read_symlink(child, ec);
  if (ec) return fail(unprovable_text);
  fs::path resolved = link.is_absolute() ? link : canonical_ancestor / link;
  fs::path rest = target.lexically_relative(child);
  if (!rest.empty() && rest != ".") resolved /= rest;
  Destination through = TRY(prove_inside(root, resolved, hops_left - 1));
  return Destination{through.path, false};
}

struct CheckedPath {
  fs::path root;    // canonical
  fs::path target;  // the root joined with the relative names
  Destination destination;
};

Result<CheckedPath> check_path(const WorkbenchWorkspaceRef& workspace, std::string_view relative) {
  fs::path folder = TRY(resolve_workspace_folder(workspace));
  if (relative.starts_with('/')) return fail("Absolute paths are not allowed.");
  fs::path names;
  for (size_t pos = 0; pos <= relative.size();) {
    size_t end = relative.find('/', pos);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(pos, end - pos);
    if (part == "..") return fail(fmt::format("Invalid relative path: {}", relative));
    if (!part.empty() && part != ".") names /= fs::path(std::string(part));
    pos = end + 1;
  }
  if (names.empty()) return fail("Path cannot be empty.");
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return fail(fmt::format("Failed to resolve workspace root {}: {}", folder.string(), os_error_text(ec)));
  fs::path target = root / names;
  Destination destination = TRY(prove_inside(root, target, max_link_hops));
  return CheckedPath{root, target, destination};
}

}  // namespace

bool path_is_inside(const fs::path& folder, const fs::path& candidate) {
  auto f = folder.begin(), c = candidate.begin();
  for (; f != folder.end(); ++f, ++c) {
    if (f->empty()) continue;  // a trailing separator of the folder
    if (c == candidate.end() || *f != *c) return false;
  }
  return true;
}

Result<fs::path> resolve_workspace_folder(const WorkbenchWorkspaceRef& workspace) {
  if (workspace.provider != local_folder_provider)
    return fail(fmt::format("Unsupported workspace provider: {}", workspace.provider));
  const std::string& path = workspace.locator.path;
  if (is_unicode_whitespace_only(path)) return fail("Link a folder first before using Workbench.");
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return fail(fmt::format("Linked folder is missing: {}", path));
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(fmt::format("Failed to resolve linked folder {}: {}", path, os_error_text(ec)));
  return canonical;
}

std::string workspace_key_of_path(std::string_view folder) {
  if (folder.empty()) return "";
  return comparable_path(fs::path(folder));
}

std::string comparable_path(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return path_text(ec ? path : canonical);
}

Result<fs::path> check_relative_path(const WorkbenchWorkspaceRef& workspace, std::string_view relative) {
  CheckedPath checked = TRY(check_path(workspace, relative));
  return checked.destination.exists ? checked.destination.path : checked.target;
}

Result<fs::path> check_editable_relative_path(const WorkbenchWorkspaceRef& workspace, std::string_view relative) {
  CheckedPath checked = TRY(check_path(workspace, relative));
  // git runs what a repository's config names (core.fsmonitor, hooks): nothing may write there.
  for (const fs::path& name : checked.destination.path.lexically_relative(checked.root))
    if (is_git_folder_name(name)) return fail(fmt::format("Workbench does not write inside a .git folder: {}", relative));
  // A folder linked before bare repositories were refused, or inside one.
  if (git_directory_around(checked.destination.path.parent_path()))
    return fail(fmt::format("Workbench does not write inside a bare repository: {}", relative));
  return checked.destination.exists ? checked.destination.path : checked.target;
}

Status check_linkable_folder(std::string_view folder) {
  std::error_code ec;
  fs::path real = fs::canonical(fs::path(folder), ec);
  if (ec) return {};
  if (real == real.root_path()) return fail("Workbench cannot be linked to the file system root.");
  for (const fs::path& name : real)
    if (is_git_folder_name(name)) return fail(fmt::format("Workbench cannot be linked to a .git folder: {}", folder));
  // A bare repository's config and hooks lie in the folder itself.
  if (git_directory_around(real)) return fail(fmt::format("Workbench cannot be linked to a bare repository: {}", folder));
  return {};
}

bool something_exists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}
