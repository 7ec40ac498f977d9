/*
 * Checks how a workspace reference becomes a real folder and how a relative path becomes a place
 * below it. resolve_workspace_folder validates the provider and the folder, and
 * check_relative_path gives the same missing-folder error before returning a full path. Failures
 * come back as exact messages, which the tables pin word for word. Links are followed to decide
 * whether a path stays inside the folder, including links whose target does not exist yet.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workbench/workspace/workspace_paths.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class WorkspacePaths : public ::testing::Test {
 protected:
  TempDir dir;
  // The declaration order matters: folder and outside are built from dir, and workspace from
  // folder.
  fs::path folder = dir / "linked";
  fs::path outside = dir / "outside";
  WorkbenchWorkspaceRef workspace{local_folder_provider, {folder.string()}};

  void SetUp() override {
    fs::create_directories(folder / "src");
    fs::create_directories(outside);
    write_file(folder / "src" / "notes.txt", "n");
    write_file(outside / "secret.txt", "s");
  }
  // Results are compared with the canonical folder, since the resolved path has its links removed.
  fs::path root() const { return fs::canonical(folder); }
};

}  // namespace

TEST_F(WorkspacePaths, ResolvesTheLinkedFolderOrSaysWhy) {
  struct Case {
    WorkbenchWorkspaceRef ref;
    std::string error;
  } cases[] = {
      {{"Local-Folder", {"/x"}}, "Unsupported workspace provider: Local-Folder"},
      {{"", {"/x"}}, "Unsupported workspace provider: "},
      {{"local-folder", {"   "}}, "Link a folder first before using Workbench."},
      {{"local-folder", {" " + folder.string()}}, "Linked folder is missing:  " + folder.string()},
      {{"local-folder", {(folder / "src" / "notes.txt").string()}},
       "Linked folder is missing: " + (folder / "src" / "notes.txt").string()},
  };
  // The provider must match exactly, including case. A blank folder counts as not linked, but a
  // leading space is kept as part of the path, which is why that message has two spaces. A plain
  // file counts as a missing folder.
  for (const Case& c : cases) EXPECT_EQ(resolve_workspace_folder(c.ref).error(), c.error);
  fs::create_directory_symlink(folder, dir / "alias");
  EXPECT_EQ(resolve_workspace_folder({local_folder_provider, {(dir / "alias").string()}}).value(), root());
}

TEST_F(WorkspacePaths, RelativePathsAreNamesBelowTheFolder) {
  // A leading zero byte marks a name whose odd bytes are written as %XX, so %FF%25x gives byte FF,
  // a percent sign and x. Decoding must yield one ordinary name: a slash (%2F), ".." (%2E%2E) and
  // a zero byte (%00) are refused, as are lower-case digits and a cut-off escape. A zero byte
  // further inside a name is no marker and is refused too.
  struct Case {
    std::string relative;
    std::string result;  // a path below the root, or the error
    bool ok;
  } cases[] = {
      {"src/notes.txt", "src/notes.txt", true},
      {"./src//notes.txt/", "src/notes.txt", true},
      {"a/b/c.txt", "a/b/c.txt", true},
      {"src\\notes.txt", "src\\notes.txt", true},  // a backslash is part of a name here
      {"C:x", "C:x", true},
      {"-rf", "-rf", true},
      {"", "Path cannot be empty.", false},
      {".", "Path cannot be empty.", false},
      {"./", "Path cannot be empty.", false},
      {"../x", "Invalid relative path: ../x", false},
      {"a/../b", "Invalid relative path: a/../b", false},
      {"/etc/passwd", "Absolute paths are not allowed.", false},
      // Names that are not UTF-8, in the form that names them back.
      {"\0caf%E9.txt"s, "caf\xE9.txt", true},
      {"d/\0%FF%25x"s, "d/\xFF%x", true},
      {"\0a%2Fb"s, "Invalid relative path: \0a%2Fb"s, false},
      {"\0%2E%2E"s, "Invalid relative path: \0%2E%2E"s, false},
      {"\0x%00"s, "Invalid relative path: \0x%00"s, false},
      {"\0x%e9"s, "Invalid relative path: \0x%e9"s, false},
      {"\0x%E"s, "Invalid relative path: \0x%E"s, false},
      {"a\0b"s, "Invalid relative path: a\0b"s, false},
  };
  for (const Case& c : cases) {
    auto checked = check_relative_path(workspace, c.relative);
    // Stops the test on a mismatch, because the branches below read the value or the error and
    // need the matching one to be present.
    ASSERT_EQ(checked.has_value(), c.ok) << c.relative;
    if (c.ok) {
      EXPECT_EQ(*checked, root() / c.result) << c.relative;
    } else {
      EXPECT_EQ(checked.error(), c.result) << c.relative;
    }
  }
}

TEST_F(WorkspacePaths, LinksOutOfTheFolderAreRefusedDanglingOrNot) {
  fs::create_directory_symlink(outside, folder / "out");
  fs::create_symlink(outside / "not-yet.txt", folder / "dangling.txt");
  // A relative target counts from the link's own folder, so this leads to outside/new/deep.txt,
  // where even the folder "new" does not exist.
  fs::create_symlink("../outside/new/deep.txt", folder / "relative-dangling");
  fs::create_symlink("src/later.txt", folder / "inside-dangling");
  fs::create_symlink(folder / "loop-b", folder / "loop-a");
  fs::create_symlink(folder / "loop-a", folder / "loop-b");
  const char* escapes = "Path escapes the linked Workbench folder.";
  EXPECT_EQ(check_relative_path(workspace, "out/secret.txt").error(), escapes);
  // The file itself does not exist; the link in its parent folder is enough for the refusal.
  EXPECT_EQ(check_relative_path(workspace, "out/new-file.txt").error(), escapes);
  EXPECT_EQ(check_relative_path(workspace, "dangling.txt").error(), escapes);
  EXPECT_EQ(check_relative_path(workspace, "relative-dangling").error(), escapes);
  // Two links that point at each other have no final target; the test asks for a failure without
  // fixing its wording.
  EXPECT_FALSE(check_relative_path(workspace, "loop-a"));
  // A dangling link that leads inside the folder may be written through.
  EXPECT_EQ(check_relative_path(workspace, "inside-dangling").value(), root() / "inside-dangling");
}

TEST_F(WorkspacePaths, AFolderThatVanishedIsReportedMissing) {
  fs::path deep = dir / "deep" / "er";
  fs::create_directories(deep);
  WorkbenchWorkspaceRef ref{local_folder_provider, {deep.string()}};
  // Succeeds first, so the failure below can come from nothing but the removal; the folder is
  // looked up again on each call.
  ASSERT_TRUE(check_relative_path(ref, "x.txt"));
  fs::remove_all(dir / "deep");
  // The message shows the path as stored in the reference, since a vanished folder has no
  // canonical form.
  EXPECT_EQ(check_relative_path(ref, "x.txt").error(), "Linked folder is missing: " + deep.string());
}
