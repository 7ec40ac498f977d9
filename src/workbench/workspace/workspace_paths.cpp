#include "workbench/workspace/workspace_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/unicode_text.h"
#include "core/utf8.h"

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

// Whether `folder` holds a ".git" entry as git's discovery takes one: a folder, or a file naming one.
bool holds_git_entry(const fs::path& folder) {
  struct stat info {};
  fs::path entry = folder / ".git";
  if (::lstat(entry.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode)) return true;
  return ::stat(entry.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && is_git_directory(entry);
}

// Starts a component of relative_path_text that is not UTF-8: no file name holds a NUL.
constexpr char encoded_marker = '\0';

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

// The bytes of a component written in the form of relative_path_text; none for a form that is not one
// or that would name no single file (a separator or NUL inside).
std::optional<std::string> decoded_component(std::string_view part) {
  if (!part.starts_with(encoded_marker)) {
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(part);
  }
  std::string bytes;
  for (size_t i = 1; i < part.size(); ++i) {
    if (part[i] != '%') {
      if (part[i] == '\0') return std::nullopt;
      bytes.push_back(part[i]);
      continue;
    }
    auto hex = [&](size_t k) -> int {
      if (k >= part.size()) return -1;
      char c = part[k];
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int high = hex(i + 1), low = hex(i + 2);
    if (high < 0 || low < 0) return std::nullopt;
    char byte = static_cast<char>(high * 16 + low);
    if (byte == '/' || byte == '\0') return std::nullopt;
    bytes.push_back(byte);
    i += 2;
  }
  return bytes;
}

// The relative path's names, as bytes, or why it is refused.
Result<std::vector<std::string>> relative_names(std::string_view relative) {
  if (relative.starts_with('/')) return fail("Absolute paths are not allowed.");
  std::vector<std::string> names;
  for (size_t pos = 0; pos <= relative.size();) {
    size_t end = relative.find('/', pos);
    if (end == std::string_view::npos) end = relative.size();
    auto part = decoded_component(relative.substr(pos, end - pos));
    if (!part || *part == "..") return fail(fmt::format("Invalid relative path: {}", relative));
    if (!part->empty() && *part != ".") names.push_back(std::move(*part));
    pos = end + 1;
  }
  if (names.empty()) return fail("Path cannot be empty.");
  return names;
}

// The linked folder made canonical again: it may have changed since it was resolved.
Result<fs::path> canonical_root(const fs::path& folder) {
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return fail(fmt::format("Failed to resolve workspace root {}: {}", folder.string(), os_error_text(ec)));
  return root;
}

Result<CheckedPath> check_path(const WorkbenchWorkspaceRef& workspace, std::string_view relative) {
  fs::path folder = TRY(resolve_workspace_folder(workspace));
  std::vector<std::string> names = TRY(relative_names(relative));
  fs::path root = TRY(canonical_root(folder));
  fs::path target = root;
  for (const std::string& name : names) target /= name;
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

Result<fs::path> check_relative_path(const WorkbenchWorkspaceRef& workspace, std::string_view relative) {
  CheckedPath checked = TRY(check_path(workspace, relative));
  return checked.destination.exists ? checked.destination.path : checked.target;
}

Result<fs::path> check_entry_path(const WorkbenchWorkspaceRef& workspace, std::string_view relative) {
  fs::path folder = TRY(resolve_workspace_folder(workspace));
  std::vector<std::string> names = TRY(relative_names(relative));
  fs::path root = TRY(canonical_root(folder));
  fs::path parent = root;
  for (size_t i = 0; i + 1 < names.size(); ++i) parent /= names[i];
  Destination destination = TRY(prove_inside(root, parent, max_link_hops));
  return destination.path / names.back();
}

std::string relative_path_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t pos = 0; pos <= bytes.size();) {
    size_t end = bytes.find('/', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view part = bytes.substr(pos, end - pos);
    if (pos > 0) text.push_back('/');
    if (is_utf8(part)) {
      text.append(part);
    } else {
      text.push_back(encoded_marker);
      const char* p = part.data();
      const char* stop = p + part.size();
      while (p < stop) {
        size_t n = utf8_sequence_length(p, stop);
        if (n == 0 || *p == '%') {
          text += fmt::format("%{:02X}", static_cast<unsigned char>(*p));
          ++p;
        } else {
          text.append(p, n);
          p += n;
        }
      }
    }
    pos = end + 1;
  }
  return text;
}

std::optional<std::string> relative_path_bytes(std::string_view text) {
  std::string bytes;
  for (size_t pos = 0; pos <= text.size();) {
    size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    auto part = decoded_component(text.substr(pos, end - pos));
    if (!part) return std::nullopt;
    if (pos > 0) bytes.push_back('/');
    bytes += *part;
    pos = end + 1;
  }
  return bytes;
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

std::optional<fs::path> repository_work_tree(const fs::path& folder) {
  std::error_code ec;
  fs::path start = fs::absolute(folder, ec);
  if (ec) return std::nullopt;
  fs::path at = start.lexically_normal();
  if (!at.has_filename() && at.has_relative_path()) at = at.parent_path();  // a trailing separator
  for (;; at = at.parent_path()) {
    if (holds_git_entry(at)) return at;
    if (is_git_directory(at) || at == at.parent_path() || at.empty()) return std::nullopt;
  }
}

bool something_exists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}
