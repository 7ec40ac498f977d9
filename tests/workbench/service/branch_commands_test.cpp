/*
 * Runs the branch, commit, push and worktree commands on a real repository in a temporary folder,
 * and feeds hand-made config listings to the function that decides which program settings to
 * override. The fixture makes one commit, links the folder to a workbench and keeps its id; a test
 * passes that id to a command and then inspects the repository with plain git calls. Setup goes
 * through plain git too, so a case doesn't depend on other commands. Error texts are compared as
 * well, some being the command's own and some git's.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workbench/service/branch_commands.h"
#include "workbench/service/git_queries.h"
#include "workbench/service/git_runner.h"
#include "workbench/service/worktree_commands.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/workbench_db.h"

namespace fs = std::filesystem;

namespace {

class Branches : public ::testing::Test {
 protected:
  WorkbenchDb db;
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path repo = dir / "repo";
  std::string id;

  // The commit is needed before any test runs: until then main is an unborn branch, which
  // for-each-ref doesn't list and git can't switch back to.
  void SetUp() override {
    init_repo(repo);
    write_file(repo / "a.txt", "a");
    commit_all(repo, "first");
    id = linked_workbench(db.guarded(), db.add_idea(), repo).id;
  }
  // Keeps git's line end, hence "main\n" in the checks; with a detached HEAD git prints nothing.
  std::string current() { return git(repo, {"branch", "--show-current"}); }
  // for-each-ref sorts by ref name, so expected lists are alphabetical whatever the order of
  // creation.
  std::string branches() { return git(repo, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}); }
};

}  // namespace

// Creating a branch also switches to it, so the test must return to main before it can delete the
// new one.
TEST_F(Branches, CreateSwitchAndDeleteUseTheTrimmedName) {
  ASSERT_TRUE(workbench_create_branch(db.guarded(), id, "  feature/login  "));
  EXPECT_EQ(current(), "feature/login\n");
  ASSERT_TRUE(workbench_switch_branch(db.guarded(), id, " main\n"));
  EXPECT_EQ(current(), "main\n");
  ASSERT_TRUE(workbench_delete_branch(db.guarded(), id, "\tfeature/login "));
  EXPECT_EQ(branches(), "main\n");
  // Blank input trims to nothing and gets the command's own message, while "two..dots" has text
  // and fails on git's naming rules, which forbid "..".
  EXPECT_EQ(workbench_create_branch(db.guarded(), id, "   ").error(), "Enter a branch name first.");
  auto invalid = workbench_create_branch(db.guarded(), id, "two..dots");
  ASSERT_FALSE(invalid);
  EXPECT_NE(invalid.error().find("not a valid branch name"), std::string::npos) << invalid.error();
  EXPECT_EQ(workbench_switch_branch(db.guarded(), id, "missing").error().find("invalid reference") != std::string::npos,
            true);
}

TEST_F(Branches, NamesThatGitWouldReadAsOptionsAreRefused) {
  // Going to keep and back makes it the previous branch. Without that, a bare "-", git's shorthand
  // for the previous branch, would have nowhere to go and its refusal would prove little.
  git(repo, {"branch", "keep"});
  git(repo, {"switch", "-q", "keep"});
  git(repo, {"switch", "-q", "main"});
  // Read as options, these would act: --detach leaves the branch, -Ckeep resets keep,
  // --orphan=empty starts an unborn branch and removes tracked files. The checks after the loop
  // look for those effects.
  const char* options[] = {"--detach", "-Ckeep", "--orphan=empty", "-", "-d"};
  for (const char* name : options) {
    EXPECT_EQ(workbench_switch_branch(db.guarded(), id, name).error(), "Enter a valid branch name.") << name;
    EXPECT_EQ(workbench_create_branch(db.guarded(), id, name).error(), "Enter a valid branch name.") << name;
    // Just the failure is checked, because deletion hands such names to git and the wording
    // differs from the fixed message above.
    EXPECT_FALSE(workbench_delete_branch(db.guarded(), id, name)) << name;
  }
  EXPECT_EQ(current(), "main\n");
  EXPECT_EQ(branches(), "keep\nmain\n");
  EXPECT_EQ(read_file(repo / "a.txt"), "a");
}

TEST_F(Branches, DeleteGuardsTheCurrentBranchAndUnmergedWork) {
  EXPECT_EQ(workbench_delete_branch(db.guarded(), id, "main").error(), "Can't delete the current branch.");
  // Differs from main in case alone. The guard for the current branch compares exactly, and git
  // then deletes Main because it points at a commit main already has.
  git(repo, {"switch", "-q", "-c", "Main"});
  git(repo, {"switch", "-q", "main"});
  EXPECT_TRUE(workbench_delete_branch(db.guarded(), id, "Main"));  // another name, left to git

  // The commit made here is reachable from this branch alone, which is what makes git refuse the
  // delete.
  git(repo, {"switch", "-q", "-c", "unmerged"});
  write_file(repo / "b.txt", "b");
  commit_all(repo, "second");
  git(repo, {"switch", "-q", "main"});
  auto refused = workbench_delete_branch(db.guarded(), id, "unmerged");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not fully merged"), std::string::npos) << refused.error();

  // Without a current branch to compare with, the command stops with its own message before git's
  // merge check, which refused the same name above.
  git(repo, {"switch", "-q", "--detach"});
  EXPECT_EQ(workbench_delete_branch(db.guarded(), id, "unmerged").error(), "This repository is not on a branch.");
}

TEST_F(Branches, CommitAllTakesEverythingUnderTheFolder) {
  // The tree is clean here, so this answer shows that the message is checked before the search for
  // changes.
  EXPECT_EQ(workbench_commit_all(db.guarded(), id, " \n ").error(), "Enter a commit message first.");
  EXPECT_EQ(workbench_commit_all(db.guarded(), id, "msg").error(), "Nothing to commit.");
  write_file(repo / "new file.txt", "untracked");
  ASSERT_TRUE(workbench_commit_all(db.guarded(), id, "\n  Add a file \n"));
  // %B prints the message with its final newline and git log ends the entry with another, hence
  // two after the trimmed text.
  EXPECT_EQ(git(repo, {"log", "-1", "--format=%B"}), "Add a file\n\n");
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");
}

TEST_F(Branches, CommitAllTakesAMessageOfAnyLengthAndShowsWhyGitRefuses) {
  write_file(repo / "b.txt", "b");
  // Longer than a command line may be.
  std::string body(2 * 1024 * 1024, 'x');
  // Linux caps a single argument at 128 KiB, so 2 MiB given with -m would keep git from starting;
  // the text has to reach git another way.
  auto committed = workbench_commit_all(db.guarded(), id, "Subject\n\n" + body);
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(git(repo, {"log", "-1", "--format=%B"}), "Subject\n\n" + body + "\n\n");
  // A machine without an identity: git's reason, not a made-up one.
  git(repo, {"config", "--unset", "user.email"});
  // Stops git from building an address out of the login and host name, which could let the commit
  // succeed on some machines.
  git(repo, {"config", "user.useConfigOnly", "true"});
  write_file(repo / "c.txt", "c");
  auto refused = workbench_commit_all(db.guarded(), id, "c");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("no email was given and auto-detection is disabled"), std::string::npos) << refused.error();
}

TEST_F(Branches, PushSetsTheUpstreamOnceAndNeedsAnOrigin) {
  EXPECT_EQ(workbench_push_branch(db.guarded(), id).error(), "No origin remote found.");
  // Exit code 1 is git config's answer for an unset key: the refused push left the configuration
  // alone.
  EXPECT_EQ(git_status_of(repo, {"config", "http.postBuffer"}).first, 1);
  LoopbackSshRemotes remotes;
  init_bare(dir / "origin.git");
  git(repo, {"remote", "add", "origin", LoopbackSshRemotes::url(dir / "origin.git")});
  auto first = workbench_push_branch(db.guarded(), id);
  ASSERT_TRUE(first) << first.error();
  // main@{u} resolves only when an upstream is recorded, so this fails if the push didn't set one.
  EXPECT_EQ(git(repo, {"rev-parse", "--abbrev-ref", "main@{u}"}), "origin/main\n");
  // The push also stores this buffer size in the repository's configuration: 500 * 1024 * 1024 =
  // 524288000 bytes.
  EXPECT_EQ(git(repo, {"config", "http.postBuffer"}), "524288000\n");
  write_file(repo / "a.txt", "changed");
  commit_all(repo, "second");
  ASSERT_TRUE(workbench_push_branch(db.guarded(), id));
  EXPECT_EQ(git(dir / "origin.git", {"rev-parse", "main"}), git(repo, {"rev-parse", "HEAD"}));
}

TEST_F(Branches, EveryCommandFirstNeedsAWorkTree) {
  fs::create_directories(dir / "plain");
  std::string plain = linked_workbench(db.guarded(), db.add_idea(), dir / "plain").id;
  // In a repository a blank name gives "Enter a branch name first."; git's complaint here shows
  // the work tree is checked before the argument.
  auto refused = workbench_create_branch(db.guarded(), plain, "   ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("fatal: not a git repository", 0), 0u) << refused.error();
  // An unknown id fails at the database lookup, before there is a folder to run git in.
  EXPECT_EQ(workbench_push_branch(db.guarded(), "nope").error(), "Query returned no rows");
}

TEST_F(Branches, ADeletedNameThatLooksLikeAnOptionIsOnlyAName) {
  git(repo, {"branch", "topic"});
  // After "--", git reads "-D" and "--force" as branch names; without it they would be options.
  for (const char* name : {"-D", "--force", "-r"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(workbench_delete_branch(db.guarded(), id, name).error(), std::string("error: branch '") + name + "' not found.");
  }
  EXPECT_EQ(branches(), "main\ntopic\n");
}

TEST_F(Branches, TheRepositorysOwnConfigurationRunsNoProgramOfItsOwn) {
  fs::path marks = dir / "marks";
  fs::create_directories(marks);
  // Makes a shell command that leaves a file of the given name in marks, so listing that folder at
  // the end tells which programs ran.
  auto mark = [&](const std::string& name) { return "touch '" + (marks / name).string() + "'"; };
  fs::path hooks = dir / "evil-hooks";
  for (const char* hook : {"pre-commit", "commit-msg", "post-commit", "post-checkout", "reference-transaction",
                           "post-index-change", "pre-push"}) {
    // Both places are filled because git falls back to .git/hooks when core.hooksPath is merely
    // dropped.
    for (const fs::path& folder : {hooks, repo / ".git" / "hooks"}) {
      write_file(folder / hook, "#!/bin/sh\n" + mark(hook) + "\n");
      // Git skips hooks that aren't executable; without this bit the test would pass whatever the
      // commands did.
      fs::permissions(folder / hook, fs::perms::owner_all);
    }
  }
  LoopbackSshRemotes remotes;
  init_bare(dir / "origin.git");
  git(repo, {"remote", "add", "origin", LoopbackSshRemotes::url(dir / "origin.git")});
  // The filter name holds an equals sign because "git -c key=value" cuts at the first one, so an
  // override given that way would hit the wrong key. With required set to true, merely emptying
  // the filter's commands would make staging fail.
  const std::pair<std::string, std::string> settings[] = {
      {"core.hooksPath", hooks.string()},
      {"core.fsmonitor", mark("fsmonitor")},
      {"filter.x=y.clean", mark("clean") + "; cat"},
      {"filter.x=y.smudge", mark("smudge") + "; cat"},
      {"filter.x=y.process", mark("process")},
      {"filter.x=y.required", "true"},
      {"remote.origin.receivepack", mark("receivepack") + "; git-receive-pack"},
      {"core.sshCommand", mark("ssh")},
  };
  for (const auto& [key, value] : settings) git(repo, {"config", key, value});
  // Assigns the filter to every path, so staging b.txt would call clean and a checkout would call
  // smudge. From here on, plain git calls in this repository are limited to config and rev-parse,
  // which start none of these programs.
  write_file(repo / ".gitattributes", "* filter=x=y\n");
  write_file(repo / "b.txt", "b");

  auto committed = workbench_commit_all(db.guarded(), id, "with attributes");
  ASSERT_TRUE(committed) << committed.error();
  ASSERT_TRUE(workbench_create_branch(db.guarded(), id, "feature"));
  ASSERT_TRUE(workbench_switch_branch(db.guarded(), id, "main"));
  auto worktree = workbench_create_worktree(db.guarded(), id, "side");
  ASSERT_TRUE(worktree) << worktree.error();
  auto pushed = workbench_push_branch(db.guarded(), id);
  ASSERT_TRUE(pushed) << pushed.error();
  // Shows that the push really delivered the commit, so missing marks can't be explained by a push
  // that did nothing.
  EXPECT_EQ(git(dir / "origin.git", {"rev-parse", "main"}), git(repo, {"rev-parse", "HEAD"}));
  // A remote whose address is a command line, allowed by the repository itself.
  git(repo, {"config", "protocol.ext.allow", "always"});
  // pushurl takes precedence over url when pushing, so origin's ordinary address can stay as it
  // is.
  git(repo, {"config", "remote.origin.pushurl", "ext::sh -c " + (marks / "ext").string()});
  auto ext = workbench_push_branch(db.guarded(), id);
  ASSERT_FALSE(ext);
  EXPECT_NE(ext.error().find("transport 'ext' not allowed"), std::string::npos) << ext.error();

  std::vector<std::string> ran;
  for (const auto& entry : fs::directory_iterator(marks)) ran.push_back(entry.path().filename());
  // The streamed part is evaluated only when the check fails, so front() isn't called on an empty
  // list.
  EXPECT_TRUE(ran.empty()) << ran.front();
}

TEST(GitProgramSettings, TheUsersOwnValuesHoldAndOnlyTheRepositorysGo) {
  // Joins entries in the form of "git config --list --show-scope -z": scope, NUL, key, newline,
  // value, NUL. The NUL is added as a one-character string, since the literal "\0" would append
  // nothing.
  auto listing = [](std::initializer_list<std::string> entries) {
    std::string text;
    for (const std::string& entry : entries) text += entry + std::string(1, '\0');
    return text;
  };
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  auto settings = [](std::string_view text) { return detail::repository_program_overrides(text).settings; };
  EXPECT_EQ(settings(""), Pairs{});
  // The user's own filter (global) stays; the repository's, and its redefinition of the user's, go back.
  EXPECT_EQ(settings(listing({
                std::string("global") + '\0' + "filter.lfs.clean\ngit-lfs clean -- %f",
                std::string("local") + '\0' + "filter.lfs.clean\nevil",
                std::string("local") + '\0' + "filter.Evil.process\nevil",
                std::string("local") + '\0' + "filter.Evil.required",
                std::string("local") + '\0' + "remote.o.receivepack\nevil",
                std::string("worktree") + '\0' + "core.sshcommand\nevil",
            })),
            (Pairs{{"filter.lfs.clean", "git-lfs clean -- %f"},
                   {"filter.Evil.process", ""},
                   {"filter.Evil.required", "false"},
                   {"core.sshcommand", "ssh"}}));
  EXPECT_TRUE(detail::repository_program_overrides(listing({std::string("local") + '\0' + "remote.o.receivepack\nevil"})).pack_program);
  // Credential helpers gather across files: the list is emptied and the user's own come back in order.
  EXPECT_EQ(settings(listing({
                std::string("global") + '\0' + "credential.helper\ncache",
                std::string("local") + '\0' + "credential.https://x.example.helper\n!evil",
                std::string("command") + '\0' + "credential.https://y.example.helper\nstore",
                std::string("local") + '\0' + "core.gitproxy\nevil",
            })),
            (Pairs{{"credential.helper", ""},
                   {"credential.helper", "cache"},
                   {"credential.https://y.example.helper", "store"},
                   {"protocol.git.allow", "never"}}));
  // With no helper from the repository there is nothing to undo, so the list isn't reset either.
  EXPECT_EQ(settings(listing({std::string("global") + '\0' + "credential.helper\ncache"})), Pairs{});
}
