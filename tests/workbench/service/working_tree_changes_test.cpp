/*
 * Checks how uncommitted changes in a linked git folder are listed, shown as text and undone back
 * to the last commit. The parser tests feed raw status output and single entries directly; the
 * others commit a set of awkward file names, change some and compare the service's answers with
 * git's own status. Each of those works through a workbench id, which has to be obtained by
 * linking the folder first. Paths in answers are relative to the linked folder, and the same paths
 * are handed back to read or undo a single file.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_host.h"
#include "support/temp_dir.h"
#include "workbench/service/working_tree_changes.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/workbench_db.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Names that git quotes, escapes or misreads in its line-based status output.
const std::string spaced = "with space.txt";
const std::string quoted = "quote\"d.txt";
// One backslash, which is an ordinary character in a file name here and not a separator.
const std::string backslashed = "back\\slash.txt";
// Valid UTF-8 outside ASCII, which git by default prints as quoted octal escapes.
const std::string accented = "na\xC3\xAFve \xC3\xBC.txt";
// Would be taken for an option if it reached a command line without a separator before it.
const std::string dashed = "-dash.txt";
// Looks like the "old -> new" form in which git prints a rename.
const std::string arrowed = "a -> b.txt";
// As a pattern it would also match starX.txt, which the fixture commits for that reason.
const std::string starred = "star*.txt";

// Gives a list one comparable form, "status:path<original|" for each file. The lines are sorted,
// so entries are grouped by status first, and the bar also follows the last one.
std::string describe(const std::vector<WorkbenchDiffFile>& files) {
  std::vector<std::string> out;
  for (const WorkbenchDiffFile& f : files) out.push_back(f.status + ":" + f.path + (f.original_path ? "<" + *f.original_path : ""));
  std::sort(out.begin(), out.end());
  std::string joined;
  for (const std::string& s : out) joined += s + "|";
  return joined;
}

// Every test starts from a clean repository with one commit. It lies in a subfolder of dir, which
// leaves room beside it for files outside the linked folder.
class WorkingTree : public ::testing::Test {
 protected:
  WorkbenchDb db;
  TempDir dir;
  fs::path repo = dir / "repo";
  FakeHost host;
  std::string idea = db.add_idea();

  void SetUp() override {
    init_repo(repo);
    for (const std::string& name : {spaced, quoted, backslashed, accented, dashed, arrowed, starred, "starX.txt"s})
      write_file(repo / name, "committed " + name + "\n");
    write_file(repo / "old name.txt", "moving\n");
    write_file(repo / "sub" / "inner.txt", "inner\n");
    write_file(repo / "logo.png", "\x89PNG\r\n\x1A\n\xFF\xD8"s);
    commit_all(repo, "first");
  }
  // Links the folder anew on each call, so a test that makes several calls on one workbench keeps
  // the returned id.
  std::string id(const fs::path& folder) { return linked_workbench(db.guarded(), idea, folder).id; }
  // With -z git ends entries with a zero byte and does not quote names, so expected values are
  // literals with "\0" and the s suffix.
  std::string git_porcelain() { return git(repo, {"status", "--porcelain=v1", "-z"}); }
};

// xy holds the two status letters, index first and work tree second, and must have both. The
// object and mode fields keep their defaults.
StatusEntry entry(const char* xy, std::string path, std::optional<std::string> original = std::nullopt) {
  StatusEntry e;
  e.index = xy[0];
  e.worktree = xy[1];
  e.path = std::move(path);
  e.original_path = std::move(original);
  return e;
}

}  // namespace

TEST(StatusEntries, ReadNulSeparatedEntriesVerbatim) {
  // An entry ends at a zero byte and its path starts after a fixed number of fields, so spaces in
  // it are harmless. A rename takes two pieces, new path and old path. The last piece, "x", is of
  // no known type and is dropped, which leaves five entries. The literal is split before each
  // digit because "\0" followed by 1 in one literal would be read as the escape "\01".
  auto entries = detail::parse_status_listing(
      "2 R. N... 100644 100644 100644 aaaa aaaa R100 new name.txt\0old name.txt\0"
      "1 .M N... 120000 120000 120000 bbbb bbbb a -> b\0"
      "? \"q\".txt\0"
      "1 AD N... 000000 100644 000000 0000 cccc gone\0"
      "u UU N... 100644 100644 100644 100644 h1 h2 h3 both sides\0x\0"s);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].path, "new name.txt");
  EXPECT_EQ(entries[0].original_path, "old name.txt");
  EXPECT_EQ(entries[0].head_object, "aaaa");
  EXPECT_EQ(entries[1].path, "a -> b");
  EXPECT_FALSE(entries[1].original_path);
  EXPECT_EQ(entries[1].head_mode, git_symlink_mode);
  EXPECT_EQ(entries[2].path, "\"q\".txt");
  EXPECT_TRUE(entries[2].untracked());
  EXPECT_EQ(entries[3].head_object, "");  // HEAD has no such file
  EXPECT_EQ(entries[4].path, "both sides");
  EXPECT_EQ(entries[4].head_object, "h2");  // an unmerged file's HEAD side is stage 2
  // One status is chosen from two letters. "AM" stays "added" because the last commit has no such
  // file, "AD" is "deleted" because the file is gone from disk, and the R in "RM" outweighs the
  // later edit.
  struct Case {
    StatusEntry entry;
    const char* status;
  } cases[] = {
      {entry("??", "n"), "untracked"}, {entry("A.", "n"), "added"},   {entry("AM", "n"), "added"},
      {entry(".D", "n"), "deleted"},   {entry("AD", "n"), "deleted"}, {entry("UU", "n"), "modified"},
      {entry("RM", "n", "o"), "renamed"}, {entry(".M", "n"), "modified"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::diff_file_for_record(c.entry, "")->status, c.status) << c.entry.index << c.entry.worktree;
  // Below a subfolder: paths lose its prefix, entries outside it are no changes of the folder.
  EXPECT_EQ(detail::diff_file_for_record(entry(".M", "app/x.ts"), "app/")->path, "x.ts");
  EXPECT_FALSE(detail::diff_file_for_record(entry(".M", "other/x.ts"), "app/"));
  // Moved from other/ into app/. The old path cannot be expressed below app/, so the file appears
  // as added and without an original path.
  auto moved_in = detail::diff_file_for_record(entry("R.", "app/x.ts", "other/x.ts"), "app/");
  EXPECT_EQ(moved_in->status, "added");
  EXPECT_FALSE(moved_in->original_path);
}

TEST_F(WorkingTree, ListsChangesOfAwkwardNamesExactly) {
  write_file(repo / spaced, "edited\n");
  write_file(repo / quoted, "edited\n");
  write_file(repo / backslashed, "edited\n");
  fs::remove(repo / accented);
  write_file(repo / dashed, "edited\n");
  write_file(repo / arrowed, "edited\n");
  write_file(repo / "new \"file\".txt", "new\n");
  // This change is staged while the ones above are not; the listing has to bring both together.
  git(repo, {"mv", "old name.txt", "new name.txt"});
  auto files = workbench_list_diff_files_worker(db.guarded(), id(repo));
  ASSERT_TRUE(files) << files.error();
  // starred and starX.txt were not edited and must be absent. Names come back without git's quotes
  // or escapes.
  EXPECT_EQ(describe(*files), "deleted:" + accented + "|modified:" + dashed + "|modified:" + arrowed + "|modified:" +
                                  backslashed + "|modified:" + quoted + "|modified:" + spaced +
                                  "|renamed:new name.txt<old name.txt|untracked:new \"file\".txt|");
  EXPECT_EQ(json_dump(to_json(WorkbenchDiffFile{"a", "untracked", std::nullopt})),
            R"({"path":"a","status":"untracked","originalPath":null})");
}

TEST_F(WorkingTree, ReviewGivesBothTextsAndLeavesOutWhatOnlyBytesCouldRestore) {
  write_file(repo / backslashed, "edited\n");
  fs::remove(repo / spaced);
  git(repo, {"mv", "old name.txt", "new name.txt"});
  // The new content has a zero byte and the old one FF D8, so neither side can be shown as text.
  write_file(repo / "logo.png", "\x89PNG\r\n\x1A\n\x00\x01"s);
  // An empty new file: its text has to be "" and must not be confused with a side that does not
  // exist.
  write_file(repo / "fresh.txt", "");
  fs::create_directories(repo / "nested");
  init_repo(repo / "nested");  // an untracked repository inside: a folder, not a file
  auto changes = workbench_get_review_changes_worker(db.guarded(), id(repo));
  ASSERT_TRUE(changes) << changes.error();
  std::map<std::string, WorkbenchReviewChange> by_path;
  for (auto& c : *changes) by_path[c.path] = c;
  // The four are the edited, the deleted, the renamed and the empty new file. The image and the
  // nested repository are left out.
  EXPECT_EQ(by_path.size(), 4u);
  EXPECT_FALSE(by_path.contains("logo.png"));
  EXPECT_EQ(by_path[backslashed].before, "committed " + backslashed + "\n");
  EXPECT_EQ(by_path[backslashed].after, "edited\n");
  EXPECT_EQ(by_path[spaced].kind, "delete");
  EXPECT_FALSE(by_path[spaced].after);
  EXPECT_EQ(by_path["new name.txt"].kind, "rename");
  // Read from the last commit under the old name, as the new name does not exist there.
  EXPECT_EQ(by_path["new name.txt"].before, "moving\n");
  EXPECT_EQ(by_path["fresh.txt"].kind, "add");
  EXPECT_EQ(by_path["fresh.txt"].after, "");
  EXPECT_FALSE(by_path["fresh.txt"].before);
}

TEST_F(WorkingTree, UndoOfOneFileRestoresItAndStagesNothingElse) {
  write_file(repo / dashed, "edited\n");
  write_file(repo / starred, "edited\n");
  write_file(repo / "starX.txt", "edited too\n");
  std::string workbench = id(repo);
  ASSERT_TRUE(workbench_undo_review_changes(db.guarded(), host, workbench, dashed));
  EXPECT_EQ(read_file(repo / dashed), "committed " + dashed + "\n");
  // The star is a name, not a pattern: starX.txt is neither restored nor staged.
  ASSERT_TRUE(workbench_undo_review_changes(db.guarded(), host, workbench, starred));
  EXPECT_EQ(read_file(repo / starred), "committed " + starred + "\n");
  EXPECT_EQ(read_file(repo / "starX.txt"), "edited too\n");
  // No difference between index and last commit: the undone files match it, and the edit of
  // starX.txt has not been staged along the way.
  EXPECT_EQ(git(repo, {"diff", "--cached", "--name-only"}), "");
  // The space means unchanged in the index, the M changed in the work tree.
  EXPECT_EQ(git_porcelain(), " M starX.txt\0"s);
  auto events = host.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload["relativePath"], dashed);
  EXPECT_EQ(events[0].payload["source"], "diff-undo");
}

// Combines an edit, a deletion, a new file, a staged move and a binary change, and undoes them in
// one call without a path.
TEST_F(WorkingTree, UndoOfEverythingPutsTheLastCommitBack) {
  write_file(repo / quoted, "edited\n");
  fs::remove(repo / accented);
  write_file(repo / "brand new.txt", "new\n");
  git(repo, {"mv", "old name.txt", "new name.txt"});
  write_file(repo / "logo.png", "changed binary \xFF\x00"s);
  auto undone = workbench_undo_review_changes(db.guarded(), host, id(repo), std::nullopt);
  ASSERT_TRUE(undone) << undone.error();
  // Only the binary file, left out of the review, is still changed; its bytes are untouched.
  EXPECT_EQ(git_porcelain(), " M logo.png\0"s);
  EXPECT_EQ(read_file(repo / "logo.png"), "changed binary \xFF\x00"s);
  EXPECT_EQ(read_file(repo / accented), "committed " + accented + "\n");
  EXPECT_FALSE(fs::exists(repo / "brand new.txt"));
  std::vector<std::string> announced;
  for (auto& event : host.take_events()) announced.push_back(event.payload["relativePath"]);
  // A move announces its new path, then the old one.
  auto moved = std::find(announced.begin(), announced.end(), "new name.txt");
  // Stops the test if the move was not announced, since the next line reads through the iterator.
  ASSERT_NE(moved, announced.end());
  EXPECT_EQ(*(moved + 1), "old name.txt");
  // One each for the edited, the deleted and the new file and two for the move. The binary file
  // was not undone and is not announced.
  EXPECT_EQ(announced.size(), 5u);
}

TEST_F(WorkingTree, NamesThatAreNotUtf8AndLinksAreChangesOfTheirOwn) {
  const std::string latin = "latin\xE9.txt";
  write_file(repo / latin, "not UTF-8 by name\n");
  fs::create_symlink(spaced, repo / "kept-link");
  // Gives latin and kept-link a committed side to go back to. The two links made below have none,
  // so undoing them means removing them.
  commit_all(repo, "latin");
  write_file(dir / "outside.txt", "outside\n");
  fs::create_symlink(dir / "outside.txt", repo / "out-link");
  fs::create_symlink(spaced, repo / "in-link");
  fs::remove(repo / "kept-link");
  fs::create_symlink(quoted, repo / "kept-link");
  write_file(repo / latin, "changed\n");
  write_file(repo / quoted, "edited\n");
  std::string workbench = id(repo);
  // The name travels in a form that names it back: U+0000, then the byte that is no UTF-8 as "%E9".
  const std::string latin_text = "\0latin%E9.txt"s;
  auto files = workbench_list_diff_files_worker(db.guarded(), workbench);
  ASSERT_TRUE(files) << files.error();
  // The name in its text form begins with U+0000 and therefore sorts ahead of the other modified
  // files.
  EXPECT_EQ(describe(*files), "modified:" + latin_text + "|modified:kept-link|modified:" + quoted + "|untracked:in-link|untracked:out-link|");

  auto changes = workbench_get_review_changes_worker(db.guarded(), workbench);
  ASSERT_TRUE(changes) << changes.error();
  std::map<std::string, WorkbenchReviewChange> by_path;
  for (auto& c : *changes) by_path[c.path] = c;
  ASSERT_EQ(by_path.size(), 5u);
  EXPECT_EQ(by_path[latin_text].before, "not UTF-8 by name\n");
  EXPECT_EQ(by_path[latin_text].after, "changed\n");
  // A link's text is where it points, whether inside the folder or out of it; nothing is followed.
  EXPECT_EQ(by_path["out-link"].after, (dir / "outside.txt").string());
  EXPECT_EQ(by_path["in-link"].after, spaced);
  EXPECT_EQ(by_path["kept-link"].before, spaced);
  EXPECT_EQ(by_path["kept-link"].after, quoted);
  // The text form from the listing is accepted as an argument and leads back to the file with the
  // byte E9 in its name.
  auto diff = workbench_read_diff_file_worker(db.guarded(), workbench, latin_text, "modified", std::nullopt);
  ASSERT_TRUE(diff) << diff.error();
  EXPECT_EQ(diff->baseline_text, "not UTF-8 by name\n");
  EXPECT_EQ(diff->current_text, "changed\n");

  ASSERT_TRUE(workbench_undo_review_changes(db.guarded(), host, workbench, latin_text));
  EXPECT_EQ(read_file(repo / latin), "not UTF-8 by name\n");
  // Takes the four changes that remain after latin was undone by itself.
  auto undone = workbench_undo_review_changes(db.guarded(), host, workbench, std::nullopt);
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(git_porcelain(), "");
  EXPECT_EQ(fs::read_symlink(repo / "kept-link"), spaced);
  // The added links went, not what they point at.
  EXPECT_FALSE(fs::exists(fs::symlink_status(repo / "out-link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(repo / "in-link")));
  EXPECT_EQ(read_file(dir / "outside.txt"), "outside\n");
  // spaced was the target of in-link and kept-link and never edited. Undoing those links must not
  // reach through them.
  EXPECT_EQ(read_file(repo / spaced), "committed " + spaced + "\n");
  EXPECT_EQ(read_file(repo / quoted), "committed " + quoted + "\n");
}

TEST_F(WorkingTree, UndoRefusesWhenThereIsNothingOrNotThatFile) {
  std::string workbench = id(repo);
  EXPECT_EQ(workbench_undo_review_changes(db.guarded(), host, workbench, std::nullopt).error(), "Nothing to undo.");
  // In a clean tree a named file gets the same answer as the whole; the message about that file
  // appears only once something else has changed.
  EXPECT_EQ(workbench_undo_review_changes(db.guarded(), host, workbench, spaced).error(), "Nothing to undo.");
  write_file(repo / "sub" / "inner.txt", "edited\n");
  // The backslash is not turned into a slash, so this names no changed file, and the real
  // sub/inner.txt keeps its edit.
  EXPECT_EQ(workbench_undo_review_changes(db.guarded(), host, workbench, "sub\\inner.txt").error(),
            "That file no longer has changes to undo.");
  EXPECT_EQ(read_file(repo / "sub" / "inner.txt"), "edited\n");
  EXPECT_TRUE(host.take_events().empty());
}

TEST_F(WorkingTree, ALinkedSubfolderSeesItsOwnFilesByTheirPathsBelowIt) {
  write_file(repo / "sub" / "inner.txt", "edited\n");
  write_file(repo / spaced, "edited outside\n");
  // The linked folder is not the repository's root. Git still reports paths from the root, so
  // "sub/" has to come off in answers and go back on when a file is read or undone.
  std::string workbench = id(repo / "sub");
  auto files = workbench_list_diff_files_worker(db.guarded(), workbench);
  ASSERT_TRUE(files);
  // The edit outside "sub" is not a change of this folder, and the undo below must leave it alone
  // too.
  EXPECT_EQ(describe(*files), "modified:inner.txt|");
  auto content = workbench_read_diff_file_worker(db.guarded(), workbench, "inner.txt", "modified", std::nullopt);
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(content->baseline_text, "inner\n");
  EXPECT_EQ(content->current_text, "edited\n");
  ASSERT_TRUE(workbench_undo_review_changes(db.guarded(), host, workbench, "inner.txt"));
  EXPECT_EQ(read_file(repo / "sub" / "inner.txt"), "inner\n");
  EXPECT_EQ(read_file(repo / spaced), "edited outside\n");
}

// The caller passes the status, and it decides which sides are read, whatever git itself would say
// about the file.
TEST_F(WorkingTree, DiffTextFollowsTheNormalisedStatus) {
  std::string workbench = id(repo);
  write_file(repo / "added.txt", "added\n");
  auto untracked = workbench_read_diff_file_worker(db.guarded(), workbench, "added.txt", "untracked", std::nullopt);
  ASSERT_TRUE(untracked);
  EXPECT_EQ(untracked->baseline_text, "");
  EXPECT_EQ(untracked->current_text, "added\n");
  auto capitalised = workbench_read_diff_file_worker(db.guarded(), workbench, "added.txt", "Added", std::nullopt);
  ASSERT_FALSE(capitalised);  // read as "modified": the last commit has no such file
  EXPECT_NE(capitalised.error().find("added.txt"), std::string::npos);
  // The file is still on disk with its committed content, but "deleted" makes the current side
  // empty.
  auto deleted = workbench_read_diff_file_worker(db.guarded(), workbench, spaced, "deleted", std::nullopt);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->current_text, "");
  EXPECT_EQ(deleted->baseline_text, "committed " + spaced + "\n");
  // The baseline comes from the original path. gone.txt does not exist, and its current text is
  // then empty instead of an error.
  auto renamed = workbench_read_diff_file_worker(db.guarded(), workbench, "gone.txt", "renamed", "old name.txt");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->baseline_text, "moving\n");
  EXPECT_EQ(json_dump(to_json(*renamed)),
            R"({"path":"gone.txt","status":"renamed","originalPath":"old name.txt","baselineLabel":"Last Committed",)"
            R"("currentLabel":"Current Changes","baselineText":"moving\n","currentText":""})");
  // A path that leads out of the folder is refused with a message of its own.
  EXPECT_EQ(workbench_read_diff_file_worker(db.guarded(), workbench, "../x", "modified", std::nullopt).error(),
            "Invalid relative path: ../x");

  // A second repository beside the first and without any commit. Even "added", which has no
  // earlier text to show, is answered with the error about the missing commit.
  fs::create_directories(dir / "fresh");
  init_repo(dir / "fresh");
  EXPECT_EQ(workbench_read_diff_file_worker(db.guarded(), id(dir / "fresh"), "a", "added", std::nullopt).error(),
            "This repository does not have a commit yet.");
}
