/*
 * Runs worktree creation, opening and deletion against real git repositories in temporary folders,
 * with a test database behind them, and checks the returned values or error texts as well as what
 * is left on disk and in the branch list. The fixture gives its tests a repository with one commit
 * and a workbench linked to it. The opening and deleting tests first create a worktree through the
 * command and then pass the path it returned to the command under test. The slug and path rules
 * are checked on their own, without a repository.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workbench/service/worktree_commands.h"
#include "workbench/store/workbench_store.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/workbench_db.h"

namespace fs = std::filesystem;

namespace {

// Members are initialised in the order they are declared, so `dir` has to stand before `shop`,
// whose initialiser uses it. The space in the folder name makes the paths in these tests sensitive
// to wrong quoting or splitting.
class Worktrees : public ::testing::Test {
 protected:
  WorkbenchDb db;
  TempDir dir;
  fs::path shop = dir / "my shop";
  Workbench workbench;

  void SetUp() override {
    init_repo(shop);
    write_file(shop / "a.txt", "a");
    // A new branch needs a commit to start from, so the repository can't stay empty.
    commit_all(shop, "first");
    workbench = linked_workbench(db.guarded(), db.add_idea(), shop);
  }
};

}  // namespace

TEST(WorktreeSlug, KeepsAsciiLettersAndDigitsAndFoldsTheRest) {
  // A run of characters other than ASCII letters and digits becomes one hyphen, and hyphens at
  // either end are dropped, so "fix__crash" gives "fix-crash" and a name of only accented letters
  // gives "". The last literal is split because a hex escape would swallow the following "b" as
  // another hex digit.
  struct Case {
    const char* branch;
    const char* slug;
  } cases[] = {{"Feature/Login Page", "feature-login-page"}, {"Hotfix-Q3.1", "hotfix-q3-1"}, {"fix__crash", "fix-crash"},
               {"--x--", "x"}, {"\xC3\xA9\xC3\xA8", ""}, {"a\xC3\xA9" "b", "a-b"}};
  for (const Case& c : cases) EXPECT_EQ(detail::worktree_slug(c.branch), c.slug) << c.branch;
}

TEST(WorktreePath, IsBesideTheFolderAndCountsPastTakenNames) {
  TempDir dir;
  fs::path shop = dir / "shop";
  fs::create_directories(shop);
  EXPECT_EQ(detail::choose_worktree_path(shop, "feature/login"), dir / "shop-feature-login");
  // This branch name has an empty slug, so the fixed word "worktree" takes its place.
  EXPECT_EQ(detail::choose_worktree_path(shop, "\xC3\xA9"), dir / "shop-worktree");
  // Numbering starts at 2 and moves on while a name is taken: the plain name is held by a folder
  // and "-2" by a file, which leaves "-3".
  fs::create_directories(dir / "shop-feature");
  write_file(dir / "shop-feature-2", "a file counts too");
  EXPECT_EQ(detail::choose_worktree_path(shop, "feature"), dir / "shop-feature-3");
}

TEST_F(Worktrees, CreatedWorktreesLieBesideTheFolderOnANewBranch) {
  auto first = workbench_create_worktree(db.guarded(), workbench.id, " feature/login ");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->path, (dir / "my shop-feature-login").string());
  EXPECT_EQ(first->branch, "feature/login");
  EXPECT_FALSE(first->is_main);
  EXPECT_FALSE(first->is_current);
  // As a branch this differs from "feature/login", but both have the slug "feature-login", so only
  // the folder name needs a number.
  auto second = workbench_create_worktree(db.guarded(), workbench.id, "feature-login");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->path, (dir / "my shop-feature-login-2").string());
  // A taken branch name is an error, unlike a taken folder name, which is counted past.
  auto taken = workbench_create_worktree(db.guarded(), workbench.id, "feature-login");
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().find("already exists"), std::string::npos) << taken.error();
  EXPECT_EQ(workbench_create_worktree(db.guarded(), workbench.id, "-b").error(), "Enter a valid branch name.");
}

TEST_F(Worktrees, OpeningCopiesOrRelinksTheWorkbench) {
  auto created = workbench_create_worktree(db.guarded(), workbench.id, "feature");
  ASSERT_TRUE(created);
  EXPECT_EQ(workbench_open_worktree(db.guarded(), workbench.id, created->path, "ask").error(),
            "Unsupported worktree open mode.");
  // The mode is just as unsupported here, yet the error is about the folder, so the worktree is
  // looked up before the mode is judged.
  EXPECT_EQ(workbench_open_worktree(db.guarded(), workbench.id, (dir / "elsewhere").string(), "ask").error(),
            "Couldn't find that worktree in this repository.");
  // Another spelling of the same folder matches.
  auto copy = workbench_open_worktree(db.guarded(), workbench.id, (dir / "." / "my shop-feature" / "").string(), "newWorkbench");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_NE(copy->id, workbench.id);
  EXPECT_EQ(copy->title, "my shop-feature");
  EXPECT_EQ(copy->workspace.locator.path, created->path);
  // Opening as a new workbench must leave the source workbench on its own folder.
  EXPECT_EQ(load_workbench(db.guarded(), workbench.id)->workspace.locator.path, shop.string());

  auto replaced = workbench_open_worktree(db.guarded(), workbench.id, created->path, "replaceCurrent");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->id, workbench.id);
  EXPECT_EQ(replaced->workspace_key, fs::canonical(created->path).string());
}

TEST_F(Worktrees, DeletingGuardsTheCurrentAndMainWorktreesAndDirtyOnes) {
  auto feature = workbench_create_worktree(db.guarded(), workbench.id, "feature");
  ASSERT_TRUE(feature);
  // For this workbench the folder is both current and main, and the check for the current one
  // answers first. Reaching the other check takes a second workbench linked to the feature
  // worktree.
  EXPECT_EQ(workbench_delete_worktree(db.guarded(), workbench.id, shop.string(), false).error(),
            "Can't delete the current worktree.");
  Workbench inside = linked_workbench(db.guarded(), workbench.idea_id, feature->path);
  EXPECT_EQ(workbench_delete_worktree(db.guarded(), inside.id, shop.string(), false).error(),
            "Can't delete the main worktree.");

  write_file(fs::path(feature->path) / "dirty.txt", "untracked");
  // The last argument asks for the branch to be deleted too. An untracked file is enough for the
  // removal to be refused, and the folder must then still be there.
  auto dirty = workbench_delete_worktree(db.guarded(), workbench.id, feature->path, true);
  ASSERT_FALSE(dirty);
  EXPECT_TRUE(fs::exists(feature->path));
  fs::remove(fs::path(feature->path) / "dirty.txt");
  ASSERT_TRUE(workbench_delete_worktree(db.guarded(), workbench.id, feature->path, true));
  EXPECT_FALSE(fs::exists(feature->path));
  EXPECT_EQ(git(shop, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}), "main\n");

  // A detached worktree has no branch to delete. The error arrives although the folder is already
  // gone, so a caller can't take an error to mean that nothing was removed.
  git(shop, {"worktree", "add", "-q", "--detach", (dir / "detached").string()});
  EXPECT_EQ(workbench_delete_worktree(db.guarded(), workbench.id, (dir / "detached").string(), true).error(),
            "This worktree is not attached to a branch.");
  EXPECT_FALSE(fs::exists(dir / "detached"));
}

TEST_F(Worktrees, AFailedCreateSaysWhyAndLeavesNoBranchBehind) {
  auto heads = [](const fs::path& repo) { return git(repo, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}); };
  // The folder would be named with 200 + 1 + 60 = 261 characters, more than the 255 bytes that
  // common file systems allow for one name, while either part alone fits.
  fs::path long_named = dir / std::string(200, 'f');
  init_repo(long_named);
  write_file(long_named / "a.txt", "a");
  commit_all(long_named, "first");
  Workbench far = linked_workbench(db.guarded(), workbench.idea_id, long_named);
  auto too_long = workbench_create_worktree(db.guarded(), far.id, std::string(60, 'b'));
  ASSERT_FALSE(too_long);
  EXPECT_NE(too_long.error().find("this file system takes at most"), std::string::npos) << too_long.error();
  EXPECT_EQ(heads(long_named), "main\n");

  // git itself fails once the branch is made: where it keeps worktrees is not a folder.
  write_file(shop / ".git" / "worktrees", "not a folder");
  auto blocked = workbench_create_worktree(db.guarded(), workbench.id, "feature");
  ASSERT_FALSE(blocked);
  // Finding "fatal: " at position 0 means that git's own message comes first, with nothing put
  // before it.
  EXPECT_EQ(blocked.error().rfind("fatal: ", 0), 0u) << blocked.error();
  EXPECT_EQ(heads(shop), "main\n");
  EXPECT_FALSE(fs::exists(dir / "my shop-feature"));
}
