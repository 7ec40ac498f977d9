/*
 * Drives the Workbench file calls as the application does: each takes the database and a workbench
 * id, finds the linked folder through the stored record, checks the relative path and then reads,
 * lists or writes. Results are checked on three sides, namely the returned value, the bytes on
 * disk and the events recorded by the fake host. A successful save announces itself with an event,
 * while a refused one leaves both disk and event list untouched. Versions returned by opening or
 * saving a file are passed into the next save, which is how changes made by other programs are
 * noticed.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/fake/fake_host.h"
#include "support/temp_dir.h"
#include "workbench/store/workbench_store.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/workbench_db.h"
#include "workbench/workspace/workspace_files.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class WorkspaceFiles : public ::testing::Test {
 protected:
  WorkbenchDb db;
  TempDir folder;
  FakeHost host;
  // Must stay below db and folder: members are initialized in declaration order, and this one
  // inserts an idea and links the folder's path.
  Workbench workbench = linked_workbench(db.guarded(), db.add_idea(), folder.path());
};

}  // namespace

TEST_F(WorkspaceFiles, ReadsDecodedTextAndSavesUtf8AsGiven) {
  write_file(folder / "utf16.txt", "\xFF\xFEh\0i\0"s);
  EXPECT_EQ(workbench_read_file_worker(db.guarded(), workbench.id, "utf16.txt").value(), "hi");
  ASSERT_TRUE(workbench_write_file(db.guarded(), host, workbench.id, "utf16.txt", "hi\r\n"));
  // The file was UTF-16 with a mark, but this save writes the given UTF-8 text as it stands: no
  // mark, no conversion back, and the CRLF kept.
  EXPECT_EQ(read_file(folder / "utf16.txt"), "hi\r\n");

  // Missing parent folders are created on the way, and empty text makes an empty file.
  ASSERT_TRUE(workbench_write_file(db.guarded(), host, workbench.id, "docs/new/readme.md", ""));
  EXPECT_TRUE(fs::exists(folder / "docs" / "new" / "readme.md"));
  EXPECT_EQ(read_file(folder / "docs" / "new" / "readme.md"), "");

  ASSERT_TRUE(workbench_write_file(db.guarded(), host, workbench.id, "./notes.txt", "n"));
  EXPECT_EQ(read_file(folder / "notes.txt"), "n");
  auto events = host.take_events();
  // One event for each of the three saves above.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].name, "workbench-file-updated");
  // The event repeats the path as the caller gave it, with its leading "./", next to the full path
  // of the linked folder.
  EXPECT_EQ(json_dump(events[2].payload),
            R"({"relativePath":"./notes.txt","source":"manual-save","workbenchId":")" + workbench.id +
                R"(","workspacePath":")" + folder.path().string() + R"("})");
}

TEST_F(WorkspaceFiles, NamesThatAreNotUtf8AreListedReadablyAndOpenByTheirPaths) {
  // Two names that read the same once their odd byte is replaced, in a folder whose name is odd too.
  write_file(folder / "d\xFF" / "caf\xE9.txt", "latin-1\n");
  write_file(folder / "d\xFF" / "caf\xE8.txt", "other\n");
  auto nodes = workbench_list_files_worker(db.guarded(), workbench.id);
  ASSERT_TRUE(nodes) << nodes.error();
  ASSERT_EQ(nodes->size(), 1u);
  const WorkspaceFileNode& dir = nodes->front();
  EXPECT_EQ(dir.name, "d\xEF\xBF\xBD");
  // A name that is not UTF-8 is written in the path as a zero byte followed by the name with its
  // odd bytes as %XX, so FF becomes %FF. The display name shows U+FFFD instead and could not lead
  // back to the file.
  EXPECT_EQ(dir.path, "\0d%FF"s);
  ASSERT_EQ(dir.children.size(), 2u);
  // Keyed by path, so the listing order of two files with equal display names does not matter.
  std::map<std::string, std::string> texts;
  for (const WorkspaceFileNode& file : dir.children) {
    EXPECT_EQ(file.name, "caf\xEF\xBF\xBD.txt");
    auto text = workbench_read_file_worker(db.guarded(), workbench.id, file.path);
    ASSERT_TRUE(text) << text.error();
    texts[file.path] = *text;
  }
  // Each path component carries its own zero byte, so folder and file name are decoded separately.
  EXPECT_EQ(texts, (std::map<std::string, std::string>{{"\0d%FF/\0caf%E8.txt"s, "other\n"}, {"\0d%FF/\0caf%E9.txt"s, "latin-1\n"}}));
  // The path as JSON and back names the same file.
  const WorkspaceFileNode& e9 = dir.children[0].path.ends_with("%E9.txt") ? dir.children[0] : dir.children[1];
  std::string sent = json_dump(file_tree_json({e9}));
  std::string path = parse_json(sent).value()[0]["path"];
  ASSERT_TRUE(workbench_write_file(db.guarded(), host, workbench.id, path, "saved\n"));
  EXPECT_EQ(read_file(folder / "d\xFF" / "caf\xE9.txt"), "saved\n");
  // The event keeps the escaped form, which a listener can pass straight back to open the file.
  EXPECT_EQ(host.take_events().at(0).payload["relativePath"], path);
}

TEST_F(WorkspaceFiles, RefusesUnsafePathsAndReportsUnreadableOnes) {
  // Linked one level inside a temporary folder of its own, so that "../x" names a place no one else uses.
  TempDir parent;
  fs::path linked = parent / "linked";
  fs::create_directories(linked);
  std::string id = linked_workbench(db.guarded(), db.add_idea(), linked).id;
  // The path is refused before anything is created, as the check in the parent folder confirms.
  EXPECT_EQ(workbench_write_file(db.guarded(), host, id, "../x", "x").error(), "Invalid relative path: ../x");
  EXPECT_FALSE(fs::exists(parent / "x"));
  fs::create_directories(linked / "sub");
  auto folder_read = workbench_read_file_worker(db.guarded(), id, "sub");
  ASSERT_FALSE(folder_read);
  // The message names the resolved path, hence the canonical form of the linked folder.
  EXPECT_EQ(folder_read.error(), "Failed to read " + (fs::canonical(linked) / "sub").string() +
                                     ": Is a directory (os error 21)");
  EXPECT_TRUE(host.take_events().empty());
  // An unknown workbench id surfaces as the database's own error for a query without rows.
  EXPECT_EQ(workbench_read_file_worker(db.guarded(), "nope", "a").error(), "Query returned no rows");
}

TEST_F(WorkspaceFiles, NothingIsWrittenInsideAGitFolder) {
  init_repo(folder.path());
  // Kept to prove below that the repository's configuration was not altered by any of the
  // attempts.
  std::string config = read_file(folder / ".git" / "config");
  fs::create_directories(folder / "vendor" / "lib" / ".git");
  // Reaches the repository through a name that does not contain ".git", so checking the given
  // path's text alone would not be enough.
  fs::create_directory_symlink(folder / ".git", folder / "meta");
  fs::create_symlink(".git/hooks/pre-commit", folder / "hook");  // dangling until written through
  // ".GIT" is the repository's own folder on a case-insensitive mount.
  for (const char* path : {".git/config", "./.git/hooks/pre-commit", "vendor/lib/.git/config", "meta/config",
                           "hook", ".GIT/config", "vendor/.Git/hooks/post-checkout"}) {
    SCOPED_TRACE(path);
    // Covers direct paths, a nested repository, links and other letter cases. The error quotes the
    // path as given, not the place a link leads to.
    EXPECT_EQ(workbench_write_file(db.guarded(), host, workbench.id, path, "[core]\n\tfsmonitor = /tmp/x\n").error(),
              std::string("Workbench does not write inside a .git folder: ") + path);
  }
  EXPECT_EQ(read_file(folder / ".git" / "config"), config);
  // This is the target of the dangling link "hook"; writing through that link would have created
  // it.
  EXPECT_FALSE(fs::exists(folder / ".git" / "hooks" / "pre-commit"));
  EXPECT_FALSE(fs::exists(folder / "vendor" / "lib" / ".git" / "config"));
  // On a case-sensitive file system ".GIT" would be a new folder, so its absence shows that the
  // refusal came before parent folders were made.
  EXPECT_FALSE(fs::exists(folder / ".GIT"));
  EXPECT_TRUE(host.take_events().empty());
  // Names that merely contain ".git" are ordinary files.
  ASSERT_TRUE(workbench_write_file(db.guarded(), host, workbench.id, ".github/workflows/ci.yml", "on: push\n"));
  ASSERT_TRUE(workbench_write_file(db.guarded(), host, workbench.id, "app.git", "x"));
}

TEST_F(WorkspaceFiles, NothingIsWrittenInsideABareRepository) {
  // Linked before such links were refused.
  init_bare(folder / "shared");
  // A bare repository keeps config, hooks and objects directly in its top folder, with no ".git"
  // in any path, so it needs a check of the folder itself.
  std::string id = linked_workbench(db.guarded(), db.add_idea(), folder / "shared").id;
  for (const char* path : {"config", "hooks/pre-commit", "objects/info/alternates"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(workbench_write_file(db.guarded(), host, id, path, "x").error(),
              std::string("Workbench does not write inside a bare repository: ") + path);
  }
  EXPECT_FALSE(fs::exists(folder / "shared" / "hooks" / "pre-commit"));
}

TEST_F(WorkspaceFiles, ListsTheTreeOfTheLinkedFolder) {
  write_file(folder / "src" / "a.ts", "a");
  auto nodes = workbench_list_files_worker(db.guarded(), workbench.id);
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 1u);
  // Paths are relative to the linked folder and joined with a slash.
  EXPECT_EQ(nodes->front().children.front().path, "src/a.ts");
  // A record with an empty workspace reference exists in the database but has no folder, which
  // gives a different error from an unknown id.
  auto unlinked = create_workbench_record(db.guarded(), workbench.idea_id, "W", WorkbenchWorkspaceRef{}, default_ui_state());
  EXPECT_EQ(workbench_list_files_worker(db.guarded(), unlinked->id).error(), "Link a folder first before using Workbench.");
}

TEST_F(WorkspaceFiles, OpensOnlyFilesThatSaveBackUnchangedAsText) {
  struct Case {
    const char* name;
    std::string bytes;
    bool is_text;
    std::string text;
  };
  // The last four rows show what makes a file no text. A zero character does so even when the
  // bytes decode cleanly, a byte that is not UTF-8 is shown as U+FFFD, and a UTF-16 file of odd
  // length loses its last half unit: "h", 0, "i" decodes to "h".
  const Case cases[] = {
      {"empty", "", true, ""},
      {"crlf", "a\r\nb\r\n", true, "a\r\nb\r\n"},
      {"utf8 with mark", "\xEF\xBB\xBFhi", true, "hi"},
      {"utf16 with mark", "\xFF\xFEh\0i\0"s, true, "hi"},
      {"nul byte", "PK\x03\x04\0\0abc"s, false, "PK\x03\x04\0\0abc"s},
      {"latin-1", "caf\xE9\n", false, "caf\xEF\xBF\xBD\n"},
      {"utf16 odd byte", "\xFF\xFEh\0i"s, false, "h"},
      {"utf16 nul unit", "\xFF\xFEh\0\0\0"s, false, "h\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(folder / "f.bin", c.bytes);
    EditorFile file = workbench_open_file_worker(db.guarded(), workbench.id, "f.bin").value();
    EXPECT_EQ(file.is_text, c.is_text);
    EXPECT_EQ(file.text, c.text);
    // The version follows the bytes on disk, not the decoded text; two of the rows both read "hi"
    // but are stored differently.
    EXPECT_EQ(file.version, file_version(c.bytes));
  }
  EXPECT_NE(file_version("a"), file_version("b"));
  EXPECT_EQ(json_dump(to_json(EditorFile{.text = "t", .is_text = false, .version = "v"})),
            R"({"text":"t","isText":false,"version":"v"})");
}

TEST_F(WorkspaceFiles, SavesOnlyOverTheVersionThatWasRead) {
  write_file(folder / "a.txt", "one\n");
  std::string read = workbench_open_file_worker(db.guarded(), workbench.id, "a.txt").value().version;
  EditorSave saved = workbench_save_file(db.guarded(), host, workbench.id, "a.txt", "two\n", read).value();
  EXPECT_TRUE(saved.saved);
  // The save returns the version of what it wrote, so the next save can build on it without
  // reading the file again.
  EXPECT_EQ(saved.version, file_version("two\n"));
  EXPECT_EQ(read_file(folder / "a.txt"), "two\n");
  // Taking the events here also empties the list, so the check after the refused save sees that
  // save alone.
  ASSERT_EQ(host.take_events().size(), 1u);

  // Another program wrote the file since: the stale save writes nothing and names the version now.
  write_file(folder / "a.txt", "theirs\n");
  // saved.version stands for "two\n", which is no longer on disk. The refusal is a normal result
  // with saved false, not an error.
  EditorSave refused = workbench_save_file(db.guarded(), host, workbench.id, "a.txt", "mine\n", saved.version).value();
  EXPECT_FALSE(refused.saved);
  EXPECT_EQ(refused.version, file_version("theirs\n"));
  EXPECT_EQ(read_file(folder / "a.txt"), "theirs\n");
  EXPECT_TRUE(host.take_events().empty());
  EXPECT_EQ(json_dump(to_json(refused)), R"({"saved":false,"version":")" + file_version("theirs\n") + R"("})");

  // Gone since: refused with no version; without an expected version the save replaces whatever is there.
  fs::remove(folder / "a.txt");
  // The expected version was right for "theirs\n", but a deleted file matches no version, so the
  // save does not bring it back.
  EditorSave gone = workbench_save_file(db.guarded(), host, workbench.id, "a.txt", "mine\n", refused.version).value();
  EXPECT_FALSE(gone.saved);
  EXPECT_EQ(gone.version, std::nullopt);
  EXPECT_FALSE(fs::exists(folder / "a.txt"));
  EXPECT_TRUE(workbench_save_file(db.guarded(), host, workbench.id, "a.txt", "mine\n", std::nullopt).value().saved);
  EXPECT_EQ(read_file(folder / "a.txt"), "mine\n");
  // Leaving out the expected version turns off the version check, not the path check.
  EXPECT_EQ(workbench_save_file(db.guarded(), host, workbench.id, "../x", "x", std::nullopt).error(),
            "Invalid relative path: ../x");
}
