/*
 * Checks that a path becomes a folder key by resolving it on disk when it exists and otherwise
 * keeping it exactly as given, with ".." and backslashes left in.
 */
#include "workbench/store/workspace_key.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(WorkspaceKeyOfPath, KeepsCaseAndSeparatorsAndSkipsTheDiskForTheEmptyPath) {
  TempDir dir;
  fs::create_directories(dir / "App");
  EXPECT_EQ(workspace_key_of_path(""), "");
  EXPECT_EQ(comparable_path(""), "");
  EXPECT_EQ(workspace_key_of_path((dir / "App").string() + "/"), fs::canonical(dir / "App").string());
  EXPECT_EQ(workspace_key_of_path((dir / "app").string()), (dir / "app").string());
  EXPECT_EQ(workspace_key_of_path("/missing\\Folder/.."), "/missing\\Folder/..");
}
