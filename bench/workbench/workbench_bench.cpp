// The Workbench git layer on a real repository of 20,000 committed files with 500 changed (400 modified,
// 50 deleted, 50 new), timed beside plain git commands started the same way with the same git binary: for
// the git state the commands it runs, for the review list one status listing and one batch read of the
// committed texts; and a run snapshot of a folder at the snapshot's 400-file bound, beside a plain read of
// the same files. Prints the median of a few runs of each and the ratios ours / theirs.
//
//   workbench_bench [runs]   (default 5; needs `git` on the PATH)
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/broken_pipe.h"
#include "core/guarded.h"
#include "core/process_runner.h"
#include "storage/database_init.h"
#include "storage/idea_store.h"
#include "workbench/service/git_state.h"
#include "workbench/service/working_tree_changes.h"
#include "workbench/store/workbench_store.h"
#include "workbench/workspace/run_snapshot.h"
#include "support/bench_timing.h"
#include "support/temp_data_home.h"
#include "support/temp_dir.h"
#include "workbench/support/git_repo.h"

namespace fs = std::filesystem;

namespace {

constexpr int committed_files = 20'000;
constexpr int files_per_folder = 100;
constexpr int changed_every = 40;  // 20,000 / 40 = 500 changed files
constexpr int snapshot_files = 400;

std::string file_text(int index, int lines) {
  std::string text;
  for (int line = 0; line < lines; ++line)
    text += fmt::format("line {} of file {}: the workbench reads what git knows about this folder\n", line, index);
  return text;
}

// The anchor's read: one sized read of the whole file.
std::string read_plainly(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

fs::path repo_file(const fs::path& repo, int index) {
  return repo / fmt::format("src/d{:03}/file-{:05}.txt", index / files_per_folder, index);
}

// git in `folder` through the process runner, as the plain commands are run; fails on a non-zero exit.
std::string plain_git(const fs::path& folder, const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.child.program = "git";
  spec.child.args = args;
  spec.child.working_dir = folder;
  auto done = run_process(spec);
  if (!done) throw std::runtime_error("git did not start: " + done.error().system_text);
  if (done->exit_code != 0) throw std::runtime_error(fmt::format("git {} failed: {}", args[0], done->stderr_bytes));
  return std::move(done->stdout_bytes);
}

void make_repository(const fs::path& repo) {
  for (int i = 0; i < committed_files; ++i) write_file(repo_file(repo, i), file_text(i, 8));
  plain_git(repo, {"init", "-q", "-b", "main"});
  plain_git(repo, {"config", "user.name", "Bench"});
  plain_git(repo, {"config", "user.email", "bench@example.invalid"});
  plain_git(repo, {"add", "-A"});
  plain_git(repo, {"commit", "-q", "-m", "files"});
  // A GitHub origin with an upstream, so that the git state walks every one of its checks.
  plain_git(repo, {"remote", "add", "origin", "https://github.com/example/project.git"});
  plain_git(repo, {"update-ref", "refs/remotes/origin/main", "HEAD"});
  plain_git(repo, {"branch", "-q", "--set-upstream-to=origin/main", "main"});
  for (int k = 0; k < committed_files / changed_every; ++k) {
    int index = k * changed_every;
    fs::path path = repo_file(repo, index);
    if (k < 400) write_file(path, file_text(index, 8) + "one more line\n");
    else if (k < 450) fs::remove(path);
    else write_file(path.parent_path() / fmt::format("new-{:05}.txt", index), file_text(index, 4));
  }
}

// The commands that the git state runs, in its order, for a repository on a branch.
void plain_git_state(const fs::path& repo) {
  plain_git(repo, {"rev-parse", "--is-inside-work-tree"});
  plain_git(repo, {"branch", "--show-current"});
  plain_git(repo, {"remote", "get-url", "origin"});
  plain_git(repo, {"status", "--porcelain=v1", "--untracked-files=all", "--", "."});
  plain_git(repo, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"});
}

// The anchor of the review list: what git needs at the least to answer it, one status listing and one
// batch read of the committed side of every change that has one.
void plain_review_list(const fs::path& repo) {
  std::string listing = plain_git(repo, {"status", "--porcelain=v2", "-z", "--untracked-files=all", "--", "."});
  std::string wanted;
  size_t shown = 0;
  for (size_t pos = 0; pos < listing.size();) {
    size_t end = listing.find('\0', pos);
    std::string_view record(listing.data() + pos, end - pos);
    pos = end + 1;
    // "1 XY sub mH mI mW hH hI path": a changed entry; the committed side is wanted unless it is new.
    if (!record.starts_with("1 ")) continue;
    if (record.substr(2, 2).find('A') != std::string_view::npos) continue;
    size_t path_at = 0;
    for (int field = 0; field < 8; ++field) path_at = record.find(' ', path_at) + 1;
    wanted += fmt::format("HEAD:{}\n", record.substr(path_at));
    ++shown;
  }
  ProcessSpec spec;
  spec.child.program = "git";
  spec.child.args = {"cat-file", "--batch"};
  spec.child.working_dir = repo;
  spec.input = std::move(wanted);
  auto done = run_process(spec);
  if (!done || done->exit_code != 0) throw std::runtime_error("git cat-file --batch failed");
  if (shown != 450) throw std::runtime_error(fmt::format("plain review read {} committed files", shown));
}

// What a snapshot does at the least: walk the folder and read every file.
size_t plain_read_folder(const fs::path& folder) {
  size_t bytes = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) bytes += read_plainly(entry.path()).size();
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  ignore_broken_pipe_signal();
  int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  isolate_git_environment();
  return run_in_temp_data_home([runs](const fs::path& root) {
    fs::path repo = root / "repo";
    auto setup_start = std::chrono::steady_clock::now();
    make_repository(repo);
    double setup_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - setup_start).count();

    Guarded<Database> db(value_or_throw(init_database()));
    std::string idea_id;
    {
      auto held = value_or_throw(db.lock());
      idea_id = value_or_throw(insert_idea(*held, Json{{"text", "bench"}}.dump(), std::nullopt)).id;
    }
    Workbench workbench = value_or_throw(create_workbench_record(
        db, idea_id, "Bench", WorkbenchWorkspaceRef{local_folder_provider, {repo.string()}}, default_ui_state()));

    WorkbenchGitState state;
    double state_s = median_seconds(runs, [] {}, [&] {
      state = value_or_throw(workbench_get_git_state_worker(db, workbench.id));
    });
    if (!state.has_changes || !state.can_create_pr) throw std::runtime_error("unexpected git state: " + state.status_message);
    double plain_state_s = median_seconds(runs, [] {}, [&] { plain_git_state(repo); });

    size_t change_count = 0;
    double review_s = median_seconds(runs, [] {}, [&] {
      change_count = value_or_throw(workbench_get_review_changes_worker(db, workbench.id)).size();
    });
    if (change_count != 500) throw std::runtime_error(fmt::format("review list has {} changes", change_count));
    double plain_review_s = median_seconds(runs, [] {}, [&] { plain_review_list(repo); });

    // A folder exactly at the snapshot's file bound; a tenth of its files change before the comparison.
    fs::path folder = root / "snapshot";
    for (int i = 0; i < snapshot_files; ++i)
      write_file(folder / fmt::format("d{:02}/file-{:03}.txt", i / 40, i), file_text(i, 30));
    // Each timed run of ours alternates with one of the plain read, so both meet the same machine load.
    size_t folder_bytes = 0;
    std::vector<double> plain_times;
    auto time_plain_read = [&] {
      plain_times.push_back(median_seconds(1, [] {}, [&] { folder_bytes = plain_read_folder(folder); }));
    };
    WorkspaceSnapshot before;
    std::vector<double> snapshot_times;
    for (int i = 0; i < runs; ++i) {
      time_plain_read();
      snapshot_times.push_back(median_seconds(1, [&] { before = {}; }, [&] { before = take_workspace_snapshot(folder); }));
    }
    if (before.files_taken != snapshot_files) throw std::runtime_error(fmt::format("took {} files", before.files_taken));
    for (int i = 0; i < snapshot_files; i += 10)
      write_file(folder / fmt::format("d{:02}/file-{:03}.txt", i / 40, i), file_text(i, 31));
    std::optional<Json> changed;
    std::vector<double> diff_times;
    for (int i = 0; i < runs; ++i) {
      time_plain_read();
      diff_times.push_back(median_seconds(1, [] {}, [&] { changed = diff_file_snapshots(folder, before); }));
    }
    if (!changed || (*changed)["changes"].size() != snapshot_files / 10) throw std::runtime_error("unexpected snapshot difference");
    double snapshot_s = quantile(snapshot_times, 0.5), diff_s = quantile(diff_times, 0.5);
    double plain_read_s = quantile(plain_times, 0.5);

    std::printf("repository: %d committed files, %zu changed (400 modified, 50 deleted, 50 new); set up in %.1f s\n",
                committed_files, change_count, setup_s);
    std::printf("median of %d runs; plain git started through the process runner\n", runs);
    std::printf("git state    %8.1f ms   plain git (5 commands)    %8.1f ms   ratio %.2f\n", state_s * 1e3,
                plain_state_s * 1e3, state_s / plain_state_s);
    std::printf("review list  %8.1f ms   anchor: git status + one cat-file --batch  %8.1f ms   ratio %.2f\n", review_s * 1e3,
                plain_review_s * 1e3, review_s / plain_review_s);
    std::printf("snapshot of %d files (%.1f MB), %zu taken; plain = walk and read every file\n", snapshot_files,
                folder_bytes / 1e6, before.files_taken);
    std::printf("snapshot     %8.2f ms   plain read                %8.2f ms   ratio %.2f\n", snapshot_s * 1e3,
                plain_read_s * 1e3, snapshot_s / plain_read_s);
    std::printf("difference   %8.2f ms   plain read                %8.2f ms   ratio %.2f   (%zu changes)\n",
                diff_s * 1e3, plain_read_s * 1e3, diff_s / plain_read_s, (*changed)["changes"].size());
  });
}
