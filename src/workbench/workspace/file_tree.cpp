#include "workbench/workspace/file_tree.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/unicode_text.h"
#include "workbench/workspace/workspace_paths.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  fs::path path;
  std::string name;
  bool real_folder = false;  // a folder by its own entry, not through a link
  bool plain = false;        // neither folder nor link by its own entry: no need to follow it
  std::string sort_name;
};

// The readable entries of one folder in listing order, skipped names left out.
Result<std::vector<Entry>> collect_tree_entries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(fmt::format("Failed to read {}: {}", folder.string(), os_error_text(ec)));
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (is_skipped_folder_name(path)) continue;
    // The listing's own type of the entry, so that only links need a look at what they lead to.
    std::error_code type_ec;
    fs::file_type type = it->symlink_status(type_ec).type();
    bool known = !type_ec && type != fs::file_type::none && type != fs::file_type::unknown;
    std::string name = path_text(path.filename());
    entries.push_back({path, name, known && type == fs::file_type::directory,
                       known && type != fs::file_type::directory && type != fs::file_type::symlink, unicode_lower(name)});
  }
  return entries;
}

bool compare_file_tree_entries(const Entry& a, const Entry& b) {
  if (a.real_folder != b.real_folder) return a.real_folder;
  return a.sort_name < b.sort_name;
}

// `open_folders` holds the canonical forms of the folders being listed, `folder`'s own last. A real folder
// below it is its canonical form plus its name, inside the root and never one of its own ancestors, so
// only links are resolved (a large tree would otherwise cost a path resolution per folder).
Result<std::vector<WorkspaceFileNode>> list_below(const fs::path& root, const fs::path& folder,
                                                  const std::string& relative, std::vector<fs::path>& open_folders) {
  std::vector<Entry> entries = TRY(collect_tree_entries(folder));
  std::stable_sort(entries.begin(), entries.end(), compare_file_tree_entries);
  std::vector<WorkspaceFileNode> nodes;
  nodes.reserve(entries.size());
  for (const Entry& entry : entries) {
    WorkspaceFileNode node{entry.name, relative.empty() ? entry.name : relative + "/" + entry.name, false, {}};
    std::error_code ec;
    node.is_directory = entry.real_folder || (!entry.plain && fs::is_directory(entry.path, ec));
    if (node.is_directory) {
      fs::path target = entry.real_folder ? open_folders.back() / entry.path.filename() : fs::canonical(entry.path, ec);
      bool followable = entry.real_folder || (!ec && path_is_inside(root, target) &&
                                              std::find(open_folders.begin(), open_folders.end(), target) == open_folders.end());
      if (followable) {
        open_folders.push_back(target);
        node.children = TRY(list_below(root, entry.path, node.path, open_folders));
        open_folders.pop_back();
      }
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace

Json to_json(const WorkspaceFileNode& node) {
  Json children = nullptr;
  if (node.is_directory) {
    children = Json::array();
    for (const WorkspaceFileNode& child : node.children) children.push_back(to_json(child));
  }
  return Json{{"name", node.name},
              {"path", node.path},
              {"nodeType", node.is_directory ? "directory" : "file"},
              {"children", std::move(children)}};
}

bool is_skipped_folder_name(const fs::path& path) {
  // Compared as text: a path built for each name would cost an allocation per entry and name.
  const std::string& whole = path.native();
  size_t slash = whole.find_last_of('/');
  std::string_view name = std::string_view(whole).substr(slash == std::string::npos ? 0 : slash + 1);
  for (std::string_view skipped : {".git", "dist", "target", "node_modules", "build", ".DS_Store", ".svelte-kit"})
    if (name == skipped) return true;
  return false;
}

Result<std::vector<WorkspaceFileNode>> list_folder_tree(const fs::path& root, const fs::path& folder) {
  std::error_code ec;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) canonical_root = root;
  fs::path canonical_folder = fs::canonical(folder, ec);
  std::vector<fs::path> open_folders{ec ? folder : canonical_folder};
  std::string relative = folder == root ? "" : path_text(folder.lexically_relative(root));
  return list_below(canonical_root, folder, relative, open_folders);
}
