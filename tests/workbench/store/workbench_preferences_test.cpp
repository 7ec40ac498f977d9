/*
 * Checks how the worktree preferences and the account picture are stored, read back and refused,
 * using a test database and a temporary data folder. The store and load functions take an open
 * connection, which the fixture locks on first use and keeps between calls. Where a test goes on
 * to query or write through `db` itself, it releases that lock first.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workbench/store/workbench_preferences.h"
#include "workbench/support/workbench_db.h"

namespace {

class WorkbenchPreferences : public ::testing::Test {
 protected:
  ScopedDataHome data_home;
  WorkbenchDb db;
  // The first call takes the lock and later calls reuse it. After `held_` is reset the next call
  // locks again, so a reference from an earlier call must not be kept past a reset.
  Database& conn() {
    if (!held_) held_.emplace(db.guarded().lock().value());
    return **held_;
  }
  // The lock has to go before the fixture's members are destroyed, since it belongs to `db`.
  void TearDown() override { held_.reset(); }
  std::optional<Guarded<Database>::Lock> held_;
};

}  // namespace

TEST_F(WorkbenchPreferences, OnlyExactKnownValuesAreStoredAndAskDeletesTheKey) {
  // Nothing has been stored yet, so both values come from the default.
  EXPECT_EQ(json_dump(to_json(load_folder_preferences(conn()).value())),
            R"({"worktreeOpenBehavior":"ask","worktreeDeleteBranchBehavior":"ask"})");
  auto stored = store_folder_preferences(conn(), {"replaceCurrent", "deleteBranch"});
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->worktree_open_behavior, "replaceCurrent");
  EXPECT_EQ(stored->worktree_delete_branch_behavior, "deleteBranch");
  held_.reset();
  EXPECT_EQ(db.scalar("SELECT value FROM app_settings WHERE key = 'workbench_worktree_open_behavior'"), "replaceCurrent");

  // Matching is case-sensitive and an empty string is no known value, so both become "ask". That
  // is stored by deleting the key, which is why the table ends up with no rows.
  auto normalised = store_folder_preferences(conn(), {"NewWorkbench", ""});
  ASSERT_TRUE(normalised);
  EXPECT_EQ(normalised->worktree_open_behavior, "ask");
  EXPECT_EQ(normalised->worktree_delete_branch_behavior, "ask");
  held_.reset();
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM app_settings"), "0");

  // This row bypasses the store function and shows that loading also checks the value: the
  // lower-case spelling reads as "ask".
  db.exec("INSERT INTO app_settings VALUES ('workbench_worktree_open_behavior', 'newworkbench', 't')");
  EXPECT_EQ(load_folder_preferences(conn())->worktree_open_behavior, "ask");
}

TEST_F(WorkbenchPreferences, TheArgumentNeedsBothMembersAsStrings) {
  EXPECT_EQ(read_folder_preferences(Json::parse(R"({"worktreeOpenBehavior":"ask"})")).error(),
            "missing field `worktreeDeleteBranchBehavior`");
  EXPECT_EQ(read_folder_preferences(Json::parse(R"({"worktreeOpenBehavior":1,"worktreeDeleteBranchBehavior":"x"})")).error(),
            "invalid type: integer `1`, expected a string");
  // Reading checks only that both members are strings. Unknown values such as "a" pass, and the
  // extra member is ignored.
  EXPECT_TRUE(read_folder_preferences(Json::parse(R"({"worktreeOpenBehavior":"a","worktreeDeleteBranchBehavior":"b","z":0})")));
}

TEST_F(WorkbenchPreferences, APictureIsCopiedUnderANewNameAndClearingKeepsTheCopies) {
  TempDir pictures;
  write_file(pictures / "me photo.png", "PNG");
  // White space around the path is trimmed, including the newline, while the space within the file
  // name is kept.
  auto first = store_account_picture(conn(), "  " + (pictures / "me photo.png").string() + "\n");
  ASSERT_TRUE(first) << first.error();
  auto second = store_account_picture(conn(), (pictures / "me photo.png").string());
  ASSERT_TRUE(second);
  ASSERT_TRUE(first->avatar_path && second->avatar_path);
  EXPECT_NE(*first->avatar_path, *second->avatar_path);
  std::filesystem::path copy = *second->avatar_path;
  EXPECT_EQ(copy.parent_path(), data_home.path() / "com.elvora.elvora" / "workbench-avatar");
  // The first 36 characters differ from copy to copy, so only the underscore and the original name
  // after them are compared.
  EXPECT_EQ(copy.filename().string().substr(36), "_me photo.png");
  EXPECT_EQ(read_file(copy), "PNG");
  EXPECT_EQ(load_avatar_path(conn()).value(), *second->avatar_path);

  // Text of white space alone counts as no picture, just like the missing value at the end. Only
  // the record is cleared, so a path handed out earlier still leads to a file.
  auto cleared = store_account_picture(conn(), std::string(" \t"));
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->avatar_path);
  EXPECT_EQ(json_dump(to_json(*cleared)), R"({"avatarPath":null})");
  EXPECT_TRUE(std::filesystem::exists(*first->avatar_path));
  EXPECT_FALSE(store_account_picture(conn(), std::nullopt)->avatar_path);
}

TEST_F(WorkbenchPreferences, RefusesFoldersAndMissingPathsWithoutRecordingAnything) {
  TempDir pictures;
  auto folder = store_account_picture(conn(), pictures.path().string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Not a file: " + std::filesystem::canonical(pictures.path()).string());
  // A path that doesn't exist can't be made canonical, so this error repeats it as given, whereas
  // the folder's error shows the canonical form.
  auto missing = store_account_picture(conn(), (pictures / "none.png").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to resolve " + (pictures / "none.png").string() +
                                 ": No such file or directory (os error 2)");
  EXPECT_FALSE(load_avatar_path(conn()).value());
}
