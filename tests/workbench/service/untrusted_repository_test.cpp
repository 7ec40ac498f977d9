// A linked folder is outside input: its repositories (the linked one, its submodules, a remote it names on
// this computer) run none of their programs on the Workbench's git calls, and no call writes outside it.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workbench/service/branch_commands.h"
#include "workbench/service/git_queries.h"
#include "workbench/service/git_state.h"
#include "workbench/service/working_tree_changes.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/workbench_db.h"

namespace fs = std::filesystem;

namespace {

// Programs that a repository could start are replaced by commands that each create a file in
// "marks". A test sets up such commands, makes the Workbench's calls and then expects the folder
// to be empty. It lies beside the repository, so a mark would not show up as a change in git.
class UntrustedRepository : public ::testing::Test {
 protected:
  WorkbenchDb db;
  TempDir dir;
  fs::path marks = dir / "marks";
  fs::path repo = dir / "repo";

  void SetUp() override {
    fs::create_directories(marks);
    init_repo(repo);
    write_file(repo / "a.txt", "a");
    commit_all(repo, "first");
  }
  // A shell command that leaves a mark named `name` when it runs.
  std::string mark(const std::string& name) const { return "touch '" + (marks / name).string() + "'"; }
  // The names are returned and not just a count, so a failing comparison tells which program ran.
  std::vector<std::string> marks_left() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(marks)) names.push_back(entry.path().filename());
    return names;
  }
  // Git skips a hook that is not executable. Without the permission no mark could appear and the
  // test would pass without showing anything.
  void write_hook(const fs::path& hooks, const std::string& name) {
    write_file(hooks / name, "#!/bin/sh\n" + mark(name) + "\n");
    fs::permissions(hooks / name, fs::perms::owner_all);
  }
};

}  // namespace

TEST_F(UntrustedRepository, ASubmodulesOwnConfigurationRunsNothing) {
  fs::path source = dir / "source";
  init_repo(source);
  write_file(source / "inner.txt", "inner");
  commit_all(source, "inner");
  // Git refuses local paths as submodule sources by default; the option lifts this for the one
  // setup command alone.
  git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "sub"});
  commit_all(repo, "with a submodule");
  git(repo, {"branch", "side"});
  // The submodule's own configuration, as a folder unpacked from an archive brings it: a filter for every
  // file, a monitor, hooks; the top repository asks for its content to count and for recursion.
  fs::path sub = repo / "sub";
  // Assigns the filter to every file in the submodule, so any git command that reads or writes
  // content there would have a reason to start it.
  write_file(sub / ".gitattributes", "* filter=evil\n");
  // "; cat" passes the content through, so a clean or smudge filter that did run would leave the
  // file as it is and only its mark would give it away.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"filter.evil.clean", mark("clean") + "; cat"},
           {"filter.evil.smudge", mark("smudge") + "; cat"},
           {"filter.evil.process", mark("process")},
           {"core.fsmonitor", mark("fsmonitor")},
           {"core.hooksPath", (dir / "sub-hooks").string()}})
    git(sub, {"config", key, value});
  for (const char* hook : {"post-checkout", "pre-commit", "reference-transaction"}) write_hook(dir / "sub-hooks", hook);
  git(repo, {"config", "submodule.sub.ignore", "none"});
  git(repo, {"config", "submodule.recurse", "true"});
  git(repo, {"config", "status.submoduleSummary", "true"});
  // Content that git must read again to know whether it changed.
  write_file(sub / "inner.txt", "inner");
  // The content is the same as committed, but the time no longer matches what git's index
  // remembers. Git would have to hash the file again, and hashing goes through the clean filter.
  fs::last_write_time(sub / "inner.txt", fs::last_write_time(sub / "inner.txt") + std::chrono::hours(1));
  write_file(repo / "b.txt", "b");
  std::string id = linked_workbench(db.guarded(), db.add_idea(), repo).id;

  auto state = workbench_get_git_state_worker(db.guarded(), id);
  ASSERT_TRUE(state) << state.error();
  EXPECT_TRUE(state->has_changes);
  auto folder = workbench_get_folder_state_worker(db.guarded(), id);
  ASSERT_TRUE(folder) << folder.error();
  auto review = workbench_get_review_changes_worker(db.guarded(), id);
  ASSERT_TRUE(review) << review.error();
  // The submodule has an untracked .gitattributes of its own, but only the file of the top
  // repository is listed.
  ASSERT_EQ(review->size(), 1u);
  EXPECT_EQ(review->front().path, "b.txt");
  auto committed = workbench_commit_all(db.guarded(), id, "b");
  ASSERT_TRUE(committed) << committed.error();
  // A branch switch is where recursion into submodules, smudge filters and checkout hooks would
  // come in.
  auto switched = workbench_switch_branch(db.guarded(), id, "side");
  ASSERT_TRUE(switched) << switched.error();
  ASSERT_TRUE(workbench_create_branch(db.guarded(), id, "topic"));
  // Checked after the last call, so it speaks for all of them: state, folder, review, commit,
  // switch and new branch.
  EXPECT_EQ(marks_left(), std::vector<std::string>{});
}

TEST_F(UntrustedRepository, TheWorkTreeIsTheFolderOfItsGitWhateverTheConfigurationSays) {
  // Only "other" contains other.txt. Starting from main, the later switch has to write that file
  // somewhere, which shows the work tree in use.
  git(repo, {"switch", "-q", "-c", "other"});
  write_file(repo / "other.txt", "other");
  commit_all(repo, "other");
  git(repo, {"switch", "-q", "main"});
  // Relative to the ".git" folder: a folder beside the linked one, as the home folder would be.
  fs::create_directories(dir / "home");
  // Comes after the setup commits, because from here on a plain git command in this repository
  // works on the empty "home" folder: repo/.git/../../home is dir/home.
  git(repo, {"config", "core.worktree", "../../home"});
  std::string id = linked_workbench(db.guarded(), db.add_idea(), repo).id;

  auto state = workbench_get_git_state_worker(db.guarded(), id);
  ASSERT_TRUE(state) << state.error();
  // Seen from the empty "home", a.txt would count as deleted and there would be changes.
  EXPECT_FALSE(state->has_changes);
  auto switched = workbench_switch_branch(db.guarded(), id, "other");
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_EQ(read_file(repo / "other.txt"), "other");
  EXPECT_TRUE(fs::is_empty(dir / "home"));
  write_file(repo / "c.txt", "c");
  ASSERT_TRUE(workbench_commit_all(db.guarded(), id, "c"));
  // The option overrides the configured work tree for this check. Empty output shows that c.txt
  // was committed from the linked folder.
  EXPECT_EQ(git(repo, {"--work-tree=.", "status", "--porcelain"}), "");
  EXPECT_TRUE(fs::is_empty(dir / "home"));
}

// Each case leads a push to a local repository in another way, and the refusal must name the
// address that the push would really have used, not the one written for the remote.
TEST_F(UntrustedRepository, APushNeverGoesToARepositoryOnThisComputer) {
  // Receiving repositories inside the folder, whose hooks would run for the push.
  for (const char* name : {"inner.git", "other.git"}) {
    init_bare(repo / name);
    for (const char* hook : {"pre-receive", "update", "post-receive", "post-update"}) write_hook(repo / name / "hooks", hook);
  }
  std::string id = linked_workbench(db.guarded(), db.add_idea(), repo).id;
  std::string inner = (repo / "inner.git").string();
  auto refusal = [](const std::string& url) {
    return "Workbench pushes only to remote servers, not to a folder on this computer (" + url + ").";
  };
  // The entries of config are git argument lists, run in the order given; a remote must be added
  // before a later command can change it.
  struct Case {
    std::string what;
    std::vector<std::vector<std::string>> config;
    std::string refused;  // the address the refusal names
  };
  // Names under ".invalid" never resolve, so the server addresses here reach nobody. Pushing goes
  // to every push address of a remote, so in the fifth case one local address beside a remote one
  // is enough for a refusal.
  const std::vector<Case> cases = {
      {"a path", {{"remote", "add", "origin", inner}}, inner},
      {"a relative path", {{"remote", "add", "origin", "inner.git"}}, "inner.git"},
      {"a file URL", {{"remote", "add", "origin", "file://" + inner}}, "file://" + inner},
      {"a push address rewritten to a path",
       {{"remote", "add", "origin", "https://example.invalid/r.git"},
        {"config", "url." + inner + ".pushInsteadOf", "https://example.invalid/r.git"}},
       inner},
      {"a second push address",
       {{"remote", "add", "origin", "https://example.invalid/r.git"},
        {"remote", "set-url", "--add", "--push", "origin", "https://example.invalid/r.git"},
        {"remote", "set-url", "--add", "--push", "origin", inner}},
       inner},
      // With an upstream, a plain push goes to the branch's push remote, not to origin.
      {"the branch's push remote",
       {{"remote", "add", "origin", "https://example.invalid/r.git"},
        {"remote", "add", "local", (repo / "other.git").string()},
        {"update-ref", "refs/remotes/origin/main", "HEAD"},
        {"branch", "-q", "--set-upstream-to=origin/main", "main"},
        {"config", "branch.main.pushRemote", "local"}},
       (repo / "other.git").string()},
  };
  for (const Case& c : cases) {
    // The cases share one repository, so the settings of the previous case are removed first;
    // adding "origin" twice would fail. In the first round there is nothing to remove, which is
    // why those results are ignored.
    SCOPED_TRACE(c.what);
    (void)git_status_of(repo, {"remote", "remove", "origin"});
    (void)git_status_of(repo, {"remote", "remove", "local"});
    (void)git_status_of(repo, {"config", "--unset-all", "url." + inner + ".pushInsteadOf"});
    (void)git_status_of(repo, {"config", "--unset", "branch.main.pushRemote"});
    for (const auto& args : c.config) git(repo, args);
    EXPECT_EQ(workbench_push_branch(db.guarded(), id).error(), refusal(c.refused));
  }
  EXPECT_EQ(marks_left(), std::vector<std::string>{});
  // rev-parse ends with 128 when the name cannot be resolved: no "main" has arrived in inner.git.
  EXPECT_EQ(git_status_of(repo / "inner.git", {"rev-parse", "--verify", "main"}).first, 128);
}

TEST(LocalTransport, IsWhatGitReachesWithoutANetwork) {
  // A colon makes an address remote only if no slash comes before it: "host:r.git" names a host,
  // "dir/with:colon" is a path. Forms with a double colon hand the transfer to a helper program
  // and do not count as local either.
  const std::pair<const char*, bool> cases[] = {
      {"/srv/git/r.git", true},        {"r.git", true},
      {"./r", true},                   {"../r", true},
      {"file:///srv/r.git", true},     {"dir/with:colon", true},
      {"host:r.git", false},           {"git@host:o/r.git", false},
      {"ssh://git@host/o/r.git", false}, {"https://host/o/r.git", false},
      {"git://host/r", false},         {"ext::sh -c x", false},
      {"https::host/r", false},        {"[::1]:r.git", false},
  };
  for (const auto& [url, local] : cases) EXPECT_EQ(is_local_transport(url), local) << url;
}
