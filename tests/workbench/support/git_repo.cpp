#include "workbench/support/git_repo.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/process_runner.h"
#include "support/temp_dir.h"
#include "workbench/store/workbench_store.h"

namespace {

// An empty global git configuration, removed when the test program exits.
const std::filesystem::path& empty_git_config() {
  static TempDir home;
  static const std::filesystem::path config = [] {
    auto path = home.path() / "gitconfig";
    write_file(path, "");
    return path;
  }();
  return config;
}

}  // namespace

void isolate_git_environment() {
  setenv("GIT_CONFIG_GLOBAL", empty_git_config().c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_TERMINAL_PROMPT", "0", 1);
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_CEILING_DIRECTORIES"})
    unsetenv(name);
}

std::pair<int, std::string> git_status_of(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  isolate_git_environment();
  ProcessSpec spec;
  spec.child.program = "git";
  spec.child.args = {"-C", folder.string()};
  spec.child.args.insert(spec.child.args.end(), args.begin(), args.end());
  auto done = run_process(spec);
  if (!done) return {-1, done.error().system_text};
  return {done->exit_code, done->stdout_bytes + done->stderr_bytes};
}

std::string git(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  isolate_git_environment();
  ProcessSpec spec;
  spec.child.program = "git";
  spec.child.args = {"-C", folder.string()};
  spec.child.args.insert(spec.child.args.end(), args.begin(), args.end());
  auto done = run_process(spec);
  EXPECT_TRUE(done) << "git did not run";
  if (!done) return "";
  EXPECT_EQ(done->exit_code, 0) << "git " << args.front() << ": " << done->stderr_bytes;
  return done->stdout_bytes;
}

void init_repo(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  git(folder, {"init", "-q", "-b", "main"});
  git(folder, {"config", "user.name", "Test User"});
  git(folder, {"config", "user.email", "test@example.invalid"});
  git(folder, {"config", "commit.gpgsign", "false"});
}

void commit_all(const std::filesystem::path& folder, const std::string& message) {
  git(folder, {"add", "-A"});
  git(folder, {"commit", "-q", "-m", message});
}

void init_bare(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  git(folder, {"init", "-q", "--bare", "-b", "main"});
}

Workbench linked_workbench(Guarded<Database>& db, const std::string& idea_id, const std::filesystem::path& folder) {
  auto created = create_workbench_record(db, idea_id, "Workbench", WorkbenchWorkspaceRef{}, default_ui_state());
  EXPECT_TRUE(created) << created.error();
  auto linked = update_workbench_workspace(db, created->id, "linked",
                                           WorkbenchWorkspaceRef{local_folder_provider, {folder.string()}});
  EXPECT_TRUE(linked) << linked.error();
  return *linked;
}
