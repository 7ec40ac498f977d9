/*
 * Drives the real git program for tests, with settings that do not depend on the machine. Each git
 * call first resets the relevant environment variables, then runs git in the given folder. All
 * calls share one global configuration file, which starts empty; ScopedUserGitConfig adds an entry
 * to it and removes it again, and LoopbackSshRemotes uses two such entries to send ssh traffic to
 * a local script.
 */
#include "workbench/support/git_repo.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/process_runner.h"
#include "support/temp_dir.h"
#include "workbench/store/workbench_store.h"

namespace {

// An empty global git configuration, removed when the test program exits.
const std::filesystem::path& empty_git_config() {
  // Must come before the configuration path, whose initializer writes a file into this folder.
  static TempDir home;
  static const std::filesystem::path config = [] {
    auto path = home.path() / "gitconfig";
    write_file(path, "");
    return path;
  }();
  return config;
}

}  // namespace

// Changes the environment of the whole test process, which its children inherit. The variables
// removed at the end could otherwise point git at another repository or index in spite of -C.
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
  // The exit code -1 stands for a process that could not be run; the text is then the system's
  // message instead of git's output.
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
  // ASSERT_ macros cannot be used in a function that returns a value, so the early return is
  // written out. The argument list must not be empty, because the failure message reads its first
  // entry.
  EXPECT_TRUE(done) << "git did not run";
  if (!done) return "";
  EXPECT_EQ(done->exit_code, 0) << "git " << args.front() << ": " << done->stderr_bytes;
  return done->stdout_bytes;
}

// The identity has to be set here because commits need one and the isolated global file has none.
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

// The parameter has been moved from by the time the body runs, so the body uses key_.
ScopedUserGitConfig::ScopedUserGitConfig(std::string key, const std::string& value) : key_(std::move(key)) {
  git(empty_git_config().parent_path(), {"config", "--file", empty_git_config().string(), key_, value});
}

// Uses the variant without a check, so a failing removal does not fail the test. The key is
// deleted; an earlier value is not put back.
ScopedUserGitConfig::~ScopedUserGitConfig() {
  (void)git_status_of(empty_git_config().parent_path(), {"config", "--file", empty_git_config().string(), "--unset", key_});
}

namespace {

// The empty loop leaves the last argument in $last. PATH is passed on explicitly because env -i
// clears it and the command must still be found.
std::filesystem::path write_ssh_stand_in(const std::filesystem::path& folder) {
  auto script = folder / "ssh";
  // The last argument is the command to run on the remote side, which, as on a server, sees nothing of
  // this side's environment.
  write_file(script,
             "#!/bin/sh\nfor last; do :; done\n"
             "exec env -i PATH=\"$PATH\" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null sh -c \"$last\"\n");
  // Git can start the script only if it is executable.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

}  // namespace

// The folder is the first member, so it exists before the script is written into it and outlives
// both settings that depend on it. The "simple" variant keeps git from adding options such as a
// port to the command.
LoopbackSshRemotes::LoopbackSshRemotes()
    : command_("core.sshCommand", write_ssh_stand_in(dir_.path()).string()), variant_("ssh.variant", "simple") {}

std::string LoopbackSshRemotes::url(const std::filesystem::path& bare) { return "ssh://git@loopback.invalid" + bare.string(); }

Workbench linked_workbench(Guarded<Database>& db, const std::string& idea_id, const std::filesystem::path& folder) {
  auto created = create_workbench_record(db, idea_id, "Workbench", WorkbenchWorkspaceRef{}, default_ui_state());
  EXPECT_TRUE(created) << created.error();
  auto linked = update_workbench_workspace(db, created->id, "linked",
                                           WorkbenchWorkspaceRef{local_folder_provider, {folder.string()}});
  EXPECT_TRUE(linked) << linked.error();
  return *linked;
}
