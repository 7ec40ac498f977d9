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
    std::error_code type_ec;
    bool real_folder = it->symlink_status(type_ec).type() == fs::file_type::directory;
    std::string name = path_text(path.filename());
    entries.push_back({path, name, real_folder && !type_ec, unicode_lower(name)});
  }
  return entries;
}

bool compare_file_tree_entries(const Entry& a, const Entry& b) {
  if (a.real_folder != b.real_folder) return a.real_folder;
  return a.sort_name < b.sort_name;
}

Result<std::vector<WorkspaceFileNode>> list_below(const fs::path& root, const fs::path& folder,
                                                  const std::string& relative, std::vector<fs::path>& open_folders) {
  std::vector<Entry> entries = TRY(collect_tree_entries(folder));
  std::stable_sort(entries.begin(), entries.end(), compare_file_tree_entries);
  std::vector<WorkspaceFileNode> nodes;
  for (const Entry& entry : entries) {
    WorkspaceFileNode node{entry.name, relative.empty() ? entry.name : relative + "/" + entry.name, false, {}};
    std::error_code ec;
    node.is_directory = fs::is_directory(entry.path, ec);
    if (node.is_directory) {
      fs::path target = fs::canonical(entry.path, ec);
      bool followable = !ec && path_is_inside(root, target) &&
                        std::find(open_folders.begin(), open_folders.end(), target) == open_folders.end();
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
  fs::path name = path.filename();
  for (const char* skipped : {".git", "dist", "target", "node_modules", "build", ".DS_Store", ".svelte-kit"})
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
