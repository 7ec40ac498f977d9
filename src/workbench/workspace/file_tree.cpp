#include "workbench/workspace/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <cerrno>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "core/text_decoding.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "workbench/workspace/workspace_paths.h"

namespace fs = std::filesystem;

namespace {

bool is_skipped_name(std::string_view name) {
  for (std::string_view skipped : {".git", "dist", "target", "node_modules", "build", ".DS_Store", ".svelte-kit"})
    if (name == skipped) return true;
  return false;
}

struct Entry {
  std::string raw_name;      // the entry's own bytes: its name when they are UTF-8
  std::string shown_name;    // for bytes that are not UTF-8: the name with U+FFFD in their place
  std::string path_name;     // for bytes that are not UTF-8: the form that names them back in a path
  std::string sort_name;
  bool real_folder = false;  // a folder by its own entry, not through a link
  bool plain = false;        // neither folder nor link by its own entry: no need to follow it
};

// The name lower-cased, for sorting: ASCII letters at once, any other name through Unicode.
std::string sort_key(const std::string& name) {
  for (unsigned char c : name)
    if (c >= 0x80) return unicode_lower(name);
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower;
}

// Folders first, then by lower-cased name: below zero when `a` comes first.
int compare_entries(const Entry& a, const Entry& b) {
  if (a.real_folder != b.real_folder) return a.real_folder ? -1 : 1;
  return a.sort_name.compare(b.sort_name);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The readable entries of one folder in listing order, skipped names left out. The type comes from the
// listing itself where the file system gives one: a status call per entry would cost more than the
// whole read of the folder.
Result<std::vector<Entry>> collect_tree_entries(const fs::path& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    int code = errno;
    return fail(fmt::format("Failed to read {}: {}", folder.string(), os_error_text(code)));
  }
  int dir_fd = ::dirfd(dir.get());
  std::vector<Entry> entries;
  while (const dirent* item = ::readdir(dir.get())) {
    std::string_view raw(item->d_name);
    if (raw == "." || raw == ".." || is_skipped_name(raw)) continue;
    int type = item->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info;
      if (::fstatat(dir_fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
    }
    bool known = type != DT_UNKNOWN;
    Entry& entry = entries.emplace_back();
    entry.raw_name = raw;
    if (!is_utf8(raw)) {
      entry.shown_name = decode_utf8_replacing(raw);
      entry.path_name = relative_path_text(raw);
    }
    entry.sort_name = sort_key(entry.shown_name.empty() ? entry.raw_name : entry.shown_name);
    entry.real_folder = known && type == DT_DIR;
    entry.plain = known && type != DT_DIR && type != DT_LNK;
  }
  return entries;
}

// A folder entry whose own listing is still to come.
struct Subfolder {
  size_t node;  // its index among the nodes of the folder above
  fs::path path;
  fs::path target;
};

Result<std::vector<WorkspaceFileNode>> list_below(const fs::path& root, const fs::path& folder,
                                                  const std::string& relative, std::vector<fs::path>& open_folders,
                                                  bool in_parallel = false);

// Lists the subfolders one after the other on this thread, or spread over a few threads. Either way the
// answer is the same: the first failure in listing order, or every listing in its place.
Status list_subfolders(const fs::path& root, std::vector<WorkspaceFileNode>& nodes, const std::vector<Subfolder>& subfolders,
                       std::vector<fs::path>& open_folders, bool in_parallel) {
  size_t threads = std::min<size_t>({subfolders.size(), std::max(1u, std::thread::hardware_concurrency()), 8});
  if (!in_parallel || threads < 2) {
    for (const Subfolder& sub : subfolders) {
      open_folders.push_back(sub.target);
      nodes[sub.node].children = TRY(list_below(root, sub.path, nodes[sub.node].path, open_folders));
      open_folders.pop_back();
    }
    return {};
  }
  std::vector<Result<std::vector<WorkspaceFileNode>>> listings(subfolders.size());
  std::vector<std::exception_ptr> failures(threads);
  std::atomic<size_t> next{0};
  auto work = [&](size_t worker) {
    try {
      for (size_t i; (i = next++) < subfolders.size();) {
        std::vector<fs::path> chain = open_folders;
        chain.push_back(subfolders[i].target);
        listings[i] = list_below(root, subfolders[i].path, nodes[subfolders[i].node].path, chain);
      }
    } catch (...) {
      failures[worker] = std::current_exception();
      next = subfolders.size();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (size_t worker = 1; worker < threads; ++worker) helpers.emplace_back(work, worker);
    work(0);
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  for (size_t i = 0; i < subfolders.size(); ++i) nodes[subfolders[i].node].children = TRY(std::move(listings[i]));
  return {};
}

// `open_folders` holds the canonical forms of the folders being listed, `folder`'s own last. A real folder
// below it is its canonical form plus its name, inside the root and never one of its own ancestors, so
// only links are resolved (a large tree would otherwise cost a path resolution per folder).
Result<std::vector<WorkspaceFileNode>> list_below(const fs::path& root, const fs::path& folder,
                                                  const std::string& relative, std::vector<fs::path>& open_folders,
                                                  bool in_parallel) {
  std::vector<Entry> entries = TRY(collect_tree_entries(folder));
  // Sorting positions moves less than sorting the entries themselves.
  std::vector<uint32_t> order(entries.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Equal names keep their listing order.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    int by_name = compare_entries(entries[a], entries[b]);
    return by_name != 0 ? by_name < 0 : a < b;
  });
  std::vector<WorkspaceFileNode> nodes;
  nodes.reserve(entries.size());
  std::vector<Subfolder> subfolders;
  for (uint32_t index : order) {
    Entry& entry = entries[index];
    const std::string& path_name = entry.path_name.empty() ? entry.raw_name : entry.path_name;
    std::string path;
    path.reserve(relative.size() + 1 + path_name.size());
    if (!relative.empty()) path.append(relative).push_back('/');
    path.append(path_name);
    WorkspaceFileNode node{{}, std::move(path), entry.real_folder, {}};
    if (!entry.plain) {
      fs::path entry_path = folder / entry.raw_name;
      std::error_code ec;
      node.is_directory = entry.real_folder || fs::is_directory(entry_path, ec);
      if (node.is_directory) {
        fs::path target = entry.real_folder ? open_folders.back() / entry.raw_name : fs::canonical(entry_path, ec);
        bool followable = entry.real_folder || (!ec && path_is_inside(root, target) &&
                                                std::find(open_folders.begin(), open_folders.end(), target) == open_folders.end());
        if (followable) subfolders.push_back({nodes.size(), std::move(entry_path), std::move(target)});
      }
    }
    node.name = entry.shown_name.empty() ? std::move(entry.raw_name) : std::move(entry.shown_name);
    nodes.push_back(std::move(node));
  }
  TRY(list_subfolders(root, nodes, subfolders, open_folders, in_parallel));
  return nodes;
}

}  // namespace

namespace {

constexpr std::string_view name_head = "{\"name\":", path_head = ",\"path\":";
constexpr std::string_view directory_tail = ",\"nodeType\":\"directory\",\"children\":";  // then the children and "}"
constexpr std::string_view file_tail = ",\"nodeType\":\"file\",\"children\":null}";

// A node's texts are UTF-8: the name is decoded, the path holds an encoded form for any other bytes.
void write_node_list(JsonTextWriter& out, const std::vector<WorkspaceFileNode>& nodes) {
  out.raw("[");
  for (size_t i = 0; i < nodes.size(); ++i) {
    const WorkspaceFileNode& node = nodes[i];
    if (i > 0) out.raw(",");
    out.raw(name_head);
    out.string(node.name);
    out.raw(path_head);
    out.string(node.path);
    if (node.is_directory) {
      out.raw(directory_tail);
      write_node_list(out, node.children);
      out.raw("}");
    } else {
      out.raw(file_tail);
    }
  }
  out.raw("]");
}

// The length of that text when no character needs escaping, as nearly none do: the text is then
// written into one buffer.
size_t node_list_text_size(const std::vector<WorkspaceFileNode>& nodes) {
  size_t size = 2 + nodes.size();
  for (const WorkspaceFileNode& node : nodes) {
    size += name_head.size() + node.name.size() + 2 + path_head.size() + node.path.size() + 2;
    size += node.is_directory ? directory_tail.size() + 1 + node_list_text_size(node.children) : file_tail.size();
  }
  return size;
}

}  // namespace

Json file_tree_json(const std::vector<WorkspaceFileNode>& nodes) {
  JsonTextWriter out;
  out.reserve(node_list_text_size(nodes));
  write_node_list(out, nodes);
  return std::move(out).finish();
}

bool is_skipped_folder_name(const fs::path& path) {
  const std::string& whole = path.native();
  size_t slash = whole.find_last_of('/');
  return is_skipped_name(std::string_view(whole).substr(slash == std::string::npos ? 0 : slash + 1));
}

Result<std::vector<WorkspaceFileNode>> list_folder_tree(const fs::path& root, const fs::path& folder) {
  std::error_code ec;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) canonical_root = root;
  fs::path canonical_folder = fs::canonical(folder, ec);
  std::vector<fs::path> open_folders{ec ? folder : canonical_folder};
  std::string relative = folder == root ? "" : path_text(folder.lexically_relative(root));
  // The folders right below the one listed are listed side by side: the walk of a large tree is mostly
  // waiting on the file system.
  return list_below(canonical_root, folder, relative, open_folders, true);
}
