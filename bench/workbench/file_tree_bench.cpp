// The Workbench's file tree of a large folder: 200,000 files in 2,000 folders (two levels, 100 files
// each), listed as `workbench_list_files` answers it (the tree, its JSON and the reply's text), beside
// `find` walking the same folder. Prints the median of a few runs of each.
//
//   file_tree_bench [runs]   (default 3)
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/process_runner.h"
#include "support/bench_timing.h"
#include "workbench/workspace/file_tree.h"

namespace fs = std::filesystem;

namespace {

constexpr int top_folders = 40;
constexpr int folders_each = 50;
constexpr int files_each = 100;

void make_tree(const fs::path& root) {
  for (int top = 0; top < top_folders; ++top)
    for (int folder = 0; folder < folders_each; ++folder) {
      fs::path dir = root / fmt::format("Part {:02}", top) / fmt::format("module_{:03}", folder);
      fs::create_directories(dir);
      for (int file = 0; file < files_each; ++file) std::ofstream(dir / fmt::format("File {:03}.txt", file)) << "x";
    }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  fs::path root = fs::temp_directory_path() / "elvora-file-tree-bench";
  clear_folder(root);
  make_tree(root);
  size_t bytes = 0;
  double ours = median_seconds(runs, [] {}, [&] {
    auto nodes = value_or_throw(list_folder_tree(root, root));
    Json list = Json::array();
    for (auto& node : nodes) list.push_back(to_json(std::move(node)));
    bytes = json_dump(list).size();
  });
  double theirs = median_seconds(runs, [] {}, [&] {
    auto child = value_or_throw(ChildProcess::spawn(ChildSpec{"sh", {"-c", "find \"$0\" > /dev/null", root.string()}}));
    (void)child.wait();
  });
  int files = top_folders * folders_each * files_each;
  fmt::print("workbench_list_files, {} files: {:.3f} s (reply {} MB); find: {:.3f} s; ratio {:.1f}\n", files, ours,
             bytes >> 20, theirs, ours / theirs);
  fs::remove_all(root);
}
