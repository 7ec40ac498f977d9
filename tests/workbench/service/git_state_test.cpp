/*
 * Checks what is reported about a linked folder: its branch, origin, upstream, changes and
 * worktrees, and the address for opening a pull request. The fixture commits two files, one at the
 * top and one in app, and its helpers link a folder and query it by the resulting id. A
 * GitHub-form origin is paired with a local bare repository, so pushes stay on the machine.
 * Several tests compare the state's message with the error for the pull request address, as both
 * give the same reason.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workbench/service/git_queries.h"
#include "workbench/service/git_state.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/workbench_db.h"

namespace fs = std::filesystem;

namespace {

class GitState : public ::testing::Test {
 protected:
  WorkbenchDb db;
  TempDir dir;
  // This and bare are built from dir, and idea from db, so those two must stay declared first.
  fs::path repo = dir / "shop";
  fs::path bare = dir / "origin.git";
  std::string idea = db.add_idea();

  void SetUp() override {
    init_repo(repo);
    write_file(repo / "README.md", "readme");
    write_file(repo / "app" / "main.ts", "main");
    commit_all(repo, "first");
  }
  // A GitHub-form origin whose pushes land in a local bare repository.
  void github_origin() {
    init_bare(bare);
    git(repo, {"remote", "add", "origin", "git@github.com:acme/shop.git"});
    // pushInsteadOf rewrites the address for pushes alone. The configured origin keeps its GitHub
    // form, which the provider check needs.
    git(repo, {"config", "url." + bare.string() + ".pushInsteadOf", "git@github.com:acme/shop.git"});
  }
  WorkbenchGitState state(const fs::path& folder) {
    auto result = workbench_get_git_state_worker(db.guarded(), linked_workbench(db.guarded(), idea, folder).id);
    // EXPECT lets the test go on after a failure, so value_or supplies a default state instead of
    // reading a value that isn't there.
    EXPECT_TRUE(result) << result.error();
    return result.value_or(WorkbenchGitState{});
  }
  Result<std::string> pr_url(const fs::path& folder) {
    return workbench_get_pr_url_worker(db.guarded(), linked_workbench(db.guarded(), idea, folder).id);
  }
};

}  // namespace

TEST(ParseOriginRemote, RecognisesTheFourFormsOnlyExactly) {
  // The suffix comes off before slashes are dropped: "r.git.git" loses both endings, but "r.git/"
  // ends in a slash and keeps its ".git". Repeated slashes between the parts are skipped. Scheme
  // and host are compared by case, and a port or another ssh user is refused.
  struct Case {
    const char* url;
    const char* owner_repo;  // "" for not recognised
  } cases[] = {
      {"git@github.com:o/r.git", "o/r"},
      {"https://github.com/o/r/", "o/r"},
      {"https://github.com//o//r", "o/r"},
      {"  ssh://git@github.com/o/r.git.git  ", "o/r"},
      {"http://github.com/o/r", "o/r"},
      {"https://github.com/o/r.git/", "o/r.git"},
      {"https://github.com/o", ""},
      {"https://github.com/o/r/x", ""},
      {"HTTPS://github.com/o/r", ""},
      {"https://GitHub.com/o/r", ""},
      {"https://gitlab.com/o/r", ""},
      {"ssh://user@github.com/o/r", ""},
      {"https://github.com:443/o/r", ""},
      {".git", ""},
  };
  for (const Case& c : cases) {
    auto parsed = detail::parse_origin_remote(c.url);
    EXPECT_EQ(parsed ? parsed->first + "/" + parsed->second : "", c.owner_repo) << c.url;
  }
}

TEST_F(GitState, AFolderOutsideAnyRepositoryIsNotReady) {
  fs::create_directories(dir / "plain");
  WorkbenchGitState plain = state(dir / "plain");
  EXPECT_FALSE(plain.repo_ready);
  EXPECT_EQ(plain.origin_provider, "unknown");
  EXPECT_EQ(plain.status_message.rfind("fatal: not a git repository", 0), 0u) << plain.status_message;
  // Only the start is compared, up to the message, whose text comes from git. It pins the key
  // order and shows that an absent branch or origin is written as null.
  EXPECT_EQ(json_dump(to_json(plain)).rfind(
                R"({"repoReady":false,"currentBranch":null,"originUrl":null,"originProvider":"unknown","hasChanges":false,)", 0),
            0u);
  auto folder = workbench_get_folder_state_worker(db.guarded(), linked_workbench(db.guarded(), idea, dir / "plain").id);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->branches.empty() && folder->worktrees.empty());
  EXPECT_EQ(pr_url(dir / "plain").error(), plain.status_message);

  // A missing folder is an error, whereas an existing one outside a repository gives a state that
  // isn't ready.
  Workbench gone = linked_workbench(db.guarded(), idea, dir / "gone");
  EXPECT_EQ(workbench_get_git_state_worker(db.guarded(), gone.id).error(), "Linked folder is missing: " + (dir / "gone").string());
}

TEST_F(GitState, BranchOriginAndUpstreamDecideTheMessage) {
  EXPECT_EQ(state(repo).status_message, "No origin remote found.");
  git(repo, {"remote", "add", "origin", "https://gitlab.example/acme/shop.git"});
  WorkbenchGitState other = state(repo);
  EXPECT_EQ(other.origin_url, "https://gitlab.example/acme/shop.git");
  EXPECT_EQ(other.status_message, "Create PR works only with GitHub origin remotes.");
  EXPECT_FALSE(other.can_create_pr);
  EXPECT_EQ(pr_url(repo).error(), "Create PR works only with GitHub origin remotes.");
  // github_origin adds a remote of the same name, which git refuses while this one exists.
  git(repo, {"remote", "remove", "origin"});

  github_origin();
  WorkbenchGitState unpushed = state(repo);
  EXPECT_EQ(unpushed.origin_provider, "github");
  // True before any push: a branch and a GitHub origin are enough. The missing upstream shows in
  // the message and makes the address request fail.
  EXPECT_TRUE(unpushed.can_create_pr);
  EXPECT_FALSE(unpushed.has_upstream);
  EXPECT_EQ(unpushed.status_message, "Push this branch first.");
  EXPECT_EQ(pr_url(repo).error(), "Push this branch first.");

  // Pushing main also creates refs/remotes/origin/main, from which the base of the comparison is
  // found.
  git(repo, {"push", "-q", "-u", "origin", "main"});
  git(repo, {"switch", "-q", "-c", "feature/#1+x"});
  git(repo, {"push", "-q", "-u", "origin", "feature/#1+x"});
  WorkbenchGitState pushed = state(repo);
  EXPECT_TRUE(pushed.has_upstream);
  EXPECT_EQ(pushed.status_message, "");
  // "#" becomes %23 and "+" becomes %2B, while the slash stays. A bare "#" would start the
  // fragment and cut the branch name short.
  EXPECT_EQ(pr_url(repo).value(), "https://github.com/acme/shop/compare/main...feature/%231%2Bx?quick_pull=1");

  git(repo, {"switch", "-q", "--detach"});
  WorkbenchGitState detached = state(repo);
  EXPECT_FALSE(detached.current_branch);
  EXPECT_FALSE(detached.can_create_pr);
  // The origin is still GitHub's, so the missing branch is what decides the message.
  EXPECT_EQ(detached.status_message, "This repository is not on a branch.");
  EXPECT_EQ(pr_url(repo).error(), "This repository is not on a branch.");
}

TEST_F(GitState, TheDefaultBranchComesFromOriginsHeadThenMainThenMaster) {
  github_origin();
  EXPECT_EQ(git_default_branch(repo).error(), "Couldn't determine the default branch for origin.");
  // update-ref creates tracking refs without a fetch. They are added from the lowest rank up, so
  // each step must displace the previous answer: master, then main, then the branch origin/HEAD
  // points to.
  git(repo, {"update-ref", "refs/remotes/origin/master", "HEAD"});
  EXPECT_EQ(git_default_branch(repo).value(), "master");
  git(repo, {"update-ref", "refs/remotes/origin/main", "HEAD"});
  EXPECT_EQ(git_default_branch(repo).value(), "main");
  git(repo, {"update-ref", "refs/remotes/origin/develop", "HEAD"});
  git(repo, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop"});
  EXPECT_EQ(git_default_branch(repo).value(), "develop");
}

TEST_F(GitState, OnlyChangesInsideALinkedSubfolderCount) {
  // This file lies above app, so the same change counts for the whole repository but not for the
  // subfolder.
  write_file(repo / "README.md", "changed outside");
  EXPECT_FALSE(state(repo / "app").has_changes);
  EXPECT_TRUE(state(repo).has_changes);
  write_file(repo / "app" / "new file.ts", "untracked");
  EXPECT_TRUE(state(repo / "app").has_changes);
}

TEST_F(GitState, FolderStateListsBranchesAndWorktrees) {
  git(repo, {"branch", "feature/x"});
  git(repo, {"worktree", "add", "-q", "-b", "wt-branch", (dir / "shop wt").string()});
  git(repo, {"worktree", "add", "-q", "--detach", (dir / "detached").string()});
  // Links the added worktree rather than the main one, so that is_current and is_main must fall on
  // different entries.
  Workbench in_worktree = linked_workbench(db.guarded(), idea, dir / "shop wt");
  auto folder = workbench_get_folder_state_worker(db.guarded(), in_worktree.id);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->repo_ready);
  EXPECT_EQ(folder->current_branch, "wt-branch");
  std::vector<std::string> names;
  for (const WorkbenchBranch& branch : folder->branches) names.push_back(branch.name + (branch.is_current ? "*" : ""));
  // main is checked out too, in the other worktree, but the star goes to the linked folder's
  // branch.
  EXPECT_EQ(names, (std::vector<std::string>{"feature/x", "main", "wt-branch*"}));
  ASSERT_EQ(folder->worktrees.size(), 3u);
  // git worktree list puts the main worktree first; the loop below finds the others by path and so
  // doesn't depend on their order.
  EXPECT_EQ(folder->worktrees[0].path, repo.string());
  EXPECT_TRUE(folder->worktrees[0].is_main);
  EXPECT_FALSE(folder->worktrees[0].is_current);
  for (const WorkbenchWorktree& worktree : folder->worktrees) {
    if (worktree.path == (dir / "shop wt").string()) {
      EXPECT_TRUE(worktree.is_current);
      EXPECT_EQ(worktree.branch, "wt-branch");
    } else if (worktree.path == (dir / "detached").string()) {
      EXPECT_FALSE(worktree.branch);
      EXPECT_FALSE(worktree.is_main);
    } else {
      EXPECT_EQ(worktree.path, repo.string());
    }
  }
  EXPECT_EQ(json_dump(to_json(*folder)).find(R"("statusMessage":"")") != std::string::npos, true);
}

TEST_F(GitState, AMonitorCommandInTheRepositoryConfigNeverRuns) {
  fs::path marker = dir / "monitor-ran";
  write_file(dir / "monitor.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n");
  fs::permissions(dir / "monitor.sh", fs::perms::owner_all);
  // git status asks the program named here which files changed, so reading the state would create
  // the marker if the setting were honoured.
  git(repo, {"config", "core.fsmonitor", (dir / "monitor.sh").string()});
  write_file(repo / "README.md", "changed");
  WorkbenchGitState got = state(repo);
  // Confirms the state was really read; otherwise a missing marker would say nothing.
  EXPECT_TRUE(got.repo_ready);
  EXPECT_FALSE(fs::exists(marker));
}
