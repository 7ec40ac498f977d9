// The Workbench's file tree of a large folder: 200,000 files in 2,000 folders (two levels, 100 files
// each) in a folder of its own, listed as `workbench_list_files` answers it (the tree, its JSON text and
// the reply's text), beside the anchor, `find` walking the same folder. Compares CPU time (user and system):
// the program's own for the listing, the children's for `find`. Prints the median of a few runs of each.
//
//   file_tree_bench [runs]   (default 3)
#include <fmt/format.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/process_runner.h"
#include "support/bench_timing.h"
#include "support/temp_dir.h"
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

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Times {
  double wall = 0, cpu = 0;
};

// The medians of `runs` runs of `work`, its CPU time read from getrusage(`who`).
Times median_times(int runs, int who, const std::function<void()>& work) {
  std::vector<double> walls, cpus;
  for (int i = 0; i < runs; ++i) {
    double cpu_start = cpu_seconds(who);
    walls.push_back(median_seconds(1, [] {}, work));
    cpus.push_back(cpu_seconds(who) - cpu_start);
  }
  return {quantile(walls, 0.5), quantile(cpus, 0.5)};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  TempDir folder;
  fs::path root = folder / "tree";
  make_tree(root);
  size_t bytes = 0;
  Times ours = median_times(runs, RUSAGE_SELF, [&] {
    auto nodes = value_or_throw(list_folder_tree(root, root));
    Json reply = file_tree_json(nodes);
    bytes = json_dump(reply).size();
  });
  Times anchor = median_times(runs, RUSAGE_CHILDREN, [&] {
    auto child = value_or_throw(ChildProcess::spawn(ChildSpec{"sh", {"-c", "find \"$0\" > /dev/null", root.string()}}));
    (void)child.wait();
  });
  int files = top_folders * folders_each * files_each;
  fmt::print("{} files, median of {} runs; anchor: find walking the same folder\n", files, runs);
  fmt::print("workbench_list_files  CPU {:.3f} s  wall {:.3f} s  (reply {} MB)\n", ours.cpu, ours.wall, bytes >> 20);
  fmt::print("find (anchor)         CPU {:.3f} s  wall {:.3f} s\n", anchor.cpu, anchor.wall);
  fmt::print("ratio ours / anchor   CPU {:.2f}  wall {:.2f}\n", ours.cpu / anchor.cpu, ours.wall / anchor.wall);
}
