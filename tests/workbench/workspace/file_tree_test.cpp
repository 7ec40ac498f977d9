/*
 * Builds small folder trees on disk, lists them with list_folder_tree and compares the result as
 * one compact string. The tree helper passes the same folder as both arguments and reports a
 * listing error as a test failure, and outline then flattens the nodes recursively. Expected
 * strings therefore pin order, nesting and left-out names at once. JSON form, symbolic links and a
 * missing folder have tests of their own.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workbench/workspace/file_tree.h"

namespace fs = std::filesystem;

namespace {

// "name" for a file, "name/" followed by the children in braces for a directory.
std::string outline(const std::vector<WorkspaceFileNode>& nodes) {
  std::string out;
  for (const WorkspaceFileNode& node : nodes) {
    if (!out.empty()) out += " ";
    out += node.name;
    if (node.is_directory) out += "/{" + outline(node.children) + "}";
  }
  return out;
}

std::vector<WorkspaceFileNode> tree(const fs::path& root) {
  auto listed = list_folder_tree(root, root);
  EXPECT_TRUE(listed) << listed.error();
  return listed.value_or(std::vector<WorkspaceFileNode>{});
}

}  // namespace

TEST(FileTree, FoldersFirstThenNamesIgnoringCaseWithSkippedNamesLeftOut) {
  TempDir dir;
  for (const char* file : {"B.md", "a.txt", "src/main.ts", "Docs/guide/intro.md", "node_modules/x/y.js", ".git/HEAD",
                           "src/.DS_Store", "src/build", "Build/keep.txt", "Node_Modules/keep.txt", ".github/ci.yml",
                           "only-skipped/dist/a", "only-skipped/target/b"})
    write_file(dir / file, "x");
  fs::create_directories(dir / "empty");
  // Skipping goes by exact case, so Build and Node_Modules stay while node_modules and the plain
  // file src/build go. A folder whose children are all skipped is still listed, as only-skipped/{}
  // shows.
  EXPECT_EQ(outline(tree(dir.path())),
            ".github/{ci.yml} Build/{keep.txt} Docs/{guide/{intro.md}} empty/{} Node_Modules/{keep.txt} "
            "only-skipped/{} src/{main.ts} a.txt B.md");
}

TEST(FileTree, NamesCompareLowerCasedByTheUnicodeRules) {
  TempDir dir;
  for (const char* file : {"\xC3\x89mile.txt", "\xC3\xA9" "clair.txt", "Zeta.txt"}) write_file(dir / file, "x");
  // Both accented names compare by their small first letter, so the third letters do not matter:
  // "éc" comes before "ém". Plain byte order would put É (C3 89) ahead of é (C3 A9).
  EXPECT_EQ(outline(tree(dir.path())), "Zeta.txt \xC3\xA9" "clair.txt \xC3\x89mile.txt");
}

TEST(FileTree, NodesCarryRelativePathsAndTheirJsonForm) {
  TempDir dir;
  write_file(dir / "a" / "b" / "c.txt", "x");
  auto nodes = tree(dir.path());
  EXPECT_EQ(json_dump(file_tree_json(nodes)),
            R"([{"name":"a","path":"a","nodeType":"directory","children":[{"name":"b","path":"a/b","nodeType":"directory",)"
            R"("children":[{"name":"c.txt","path":"a/b/c.txt","nodeType":"file","children":null}]}]}])");
  // Names that JSON escapes.
  std::string odd = "say \"hi\"\\\t.txt";
  write_file(dir / odd, "x");
  auto read_back = parse_json(json_dump(file_tree_json(tree(dir.path()))));
  ASSERT_TRUE(read_back) << read_back.error();
  // Index 1, because the folder "a" is listed before the file.
  EXPECT_EQ((*read_back)[1]["name"], odd);
  EXPECT_EQ((*read_back)[1]["path"], odd);
}

TEST(FileTree, LinksToFoldersSortAmongFilesAndNeverLeadOutsideOrRoundInCircles) {
  TempDir dir;
  fs::path root = dir / "root";
  write_file(root / "real" / "inner.txt", "x");
  write_file(dir / "outside" / "secret.txt", "x");
  fs::create_directory_symlink(root / "real", root / "alias");
  fs::create_directory_symlink(dir / "outside", root / "escape");
  fs::create_directory_symlink(root, root / "real" / "up");
  fs::create_symlink(root / "gone", root / "broken");
  // Inside real, the link "up" leads back to the root being walked, so it gets no children instead
  // of endless nesting.
  EXPECT_EQ(outline(tree(root)),
            "real/{inner.txt up/{}} alias/{inner.txt up/{}} broken escape/{}");
}

TEST(FileTree, AFolderThatCannotBeListedFailsTheWholeTree) {
  TempDir dir;
  auto listed = list_folder_tree(dir.path(), dir / "missing");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Failed to read " + (dir / "missing").string() + ": No such file or directory (os error 2)");
}
