/*
 * Turns path text into canonical paths and judges them against a few folders. A file to be read
 * must exist: it is resolved first and then compared with each managed root. A destination is
 * judged by its parent folder, because the file itself may not exist yet. The lexical helpers work
 * on the text alone, and the file system is asked afterwards. Nothing is remembered between calls,
 * so each call sees the folders as they are at that moment.
 */
#include "canvas/access_policy.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/text.h"
#include "storage/file_io.h"
#include "storage/file_names.h"

namespace fs = std::filesystem;

namespace {

// The loop stops at one character, so "/" stays the root while "a//" becomes "a".
std::string_view without_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The path without its last component; none for an empty path or a root. A bare name has the empty
// parent.
std::optional<std::string> lexical_parent(std::string_view path) {
  path = without_trailing_separators(path);
  if (path.empty() || path == "/") return std::nullopt;
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  // For "/a" nothing is left before the slash, which means the root; for "a//b" the doubled slash
  // is trimmed and the parent is "a".
  std::string_view parent = without_trailing_separators(path.substr(0, slash));
  return std::string(parent.empty() ? "/" : parent);
}

// The text after the last dot of the last component; none for "..", a name without a dot, a name whose
// only dot leads (".png") and a name that ends in a dot.
std::optional<std::string> extension_of(std::string_view path) {
  path = without_trailing_separators(path);
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

// fs::canonical resolves only what exists, so a missing component is an error. The empty path
// fails too, which is how a bare file name, whose lexical parent is empty, ends in an error for
// callers that resolve the parent.
Result<fs::path> canonical_or(std::string_view shown, const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return fail(fmt::format("Failed to resolve {}: {}", shown, system_error_text(error)));
  return canonical;
}

// stat follows links, so a link to a folder counts as one; a failed stat counts as no folder.
bool names_directory(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

fs::path paste_temp_dir() { return paths::elvora_data_dir() / "paste-temp"; }

std::vector<fs::path> detail::managed_roots(ManagedRoots roots) {
  std::vector<fs::path> folders = {attachments_dir(), paste_temp_dir()};
  if (roots == ManagedRoots::with_app_folder) folders.push_back(paths::app_local_data_dir() / "webview-pdfs");
  std::vector<fs::path> out;
  for (const fs::path& folder : folders) {
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    // A folder that is missing, or something else in a folder's place, is no root.
    if (!error && names_directory(canonical)) out.push_back(std::move(canonical));
  }
  return out;
}

Result<fs::path> resolve_app_data_path(std::string_view path, std::string_view operation, ManagedRoots roots) {
  // Resolving comes before the comparison: ".." and links are gone by then, and both sides are in
  // canonical form.
  fs::path file = TRY(canonicalize_existing_file(path));
  for (const fs::path& root : detail::managed_roots(roots))
    if (path_lies_inside(file, root)) return file;
  return fail(fmt::format("Refusing to {} '{}': file is outside Elvora-managed storage", operation, path));
}

Result<fs::path> canonicalize_existing_file(std::string_view path) {
  fs::path canonical = TRY(canonical_or(path, fs::path(path)));
  struct stat info;
  if (::stat(canonical.c_str(), &info) != 0)
    return fail(fmt::format("Failed to inspect {}: {}", canonical.string(), errno_text(errno)));
  // Folders, pipes, sockets and devices are refused here; a link was already replaced by its
  // target.
  if (!S_ISREG(info.st_mode)) return fail(fmt::format("Not a file: {}", canonical.string()));
  return canonical;
}

Result<fs::path> canonicalize_parent_dir(std::string_view path) {
  auto parent = lexical_parent(path);
  if (!parent) return fail(fmt::format("Path has no parent directory: {}", path));
  fs::path canonical = TRY(canonical_or(*parent, fs::path(*parent)));
  if (!names_directory(canonical)) return fail(fmt::format("Parent is not a directory: {}", canonical.string()));
  return canonical;
}

Status check_destination_inside(const fs::path& destination, const fs::path& root, std::string_view operation) {
  auto parent = lexical_parent(destination.native());
  if (!parent) return fail(fmt::format("Refusing to {} '{}': path has no parent", operation, destination.string()));
  fs::path canonical_parent = TRY(canonical_or(*parent, fs::path(*parent)));
  // The root is resolved as well, so that both sides can be compared in the same form. A root that
  // does not exist gives a resolve error instead of a refusal.
  fs::path canonical_root = TRY(canonical_or(root.native(), root));
  if (path_lies_inside(canonical_parent, canonical_root)) return {};
  return fail(fmt::format("Refusing to {} '{}': destination is outside {}", operation, destination.string(),
                          canonical_root.string()));
}

Result<std::string> check_export_destination(std::string_view path) {
  // "Plot.PNG" yields "PNG", is lowered to "png" and passes, while ".png" has no extension and is
  // refused. The name is judged before the folder, so a wrong extension is reported even when the
  // folder is missing.
  auto extension = extension_of(path);
  std::string lowered = extension ? ascii_lower(*extension) : std::string();
  if (lowered != "png" && lowered != "pdf") return fail("Exports are limited to .png and .pdf destinations.");
  TRY(canonicalize_parent_dir(path));
  return std::string(path);
}
