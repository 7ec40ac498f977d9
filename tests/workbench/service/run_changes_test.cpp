/*
 * Checks how the changes of one agent run are reviewed, undone and redone in a linked folder. A
 * test fills a temporary folder and stores a "files.changed" event, either as hand-written JSON or
 * by comparing the folder before and after an edit. The service calls then set that stored event
 * against what is on disk now. Database, folder, host and run id are shared through the fixture,
 * so files that must predate the run have to be written before agent_run takes its snapshot.
 * Outcomes are read from return values and error texts, from the files themselves and from the
 * events the host collected.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/fake/fake_host.h"
#include "support/temp_dir.h"
#include "workbench/service/run_changes.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/workbench_db.h"
#include "workbench/workspace/run_snapshot.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The members initialise each other in the order they are declared: workbench needs db and folder,
// and run_id needs workbench.id. Moving one of them up would read a member that does not exist
// yet.
class RunChanges : public ::testing::Test {
 protected:
  WorkbenchDb db;
  TempDir folder;
  FakeHost host;
  Workbench workbench = linked_workbench(db.guarded(), db.add_idea(), folder.path());
  std::string run_id = insert_workbench_run(db.guarded(), workbench.id, std::nullopt, std::nullopt, std::nullopt, "p")->id;
  // Raised before each insert, so the events of one test are numbered 1, 2, 3 and get the ids
  // "e1", "e2", "e3". Every test has its own fixture and starts again at 1.
  int sequence = 0;

  // Writes an event row straight into the table. The INSERT names no columns, so the five bound
  // values and the literal 't' have to follow the column order of workbench_run_events. A failed
  // ASSERT in here leaves only this helper; the test itself goes on.
  void record(const std::string& type, const std::string& payload) {
    // The lock lives until the function returns, which covers the whole insert, and is gone before
    // the test hands the same database to a service call.
    auto held = db.guarded().lock();
    auto insert = (*held)->prepare("INSERT INTO workbench_run_events VALUES (?1, ?2, ?3, ?4, ?5, 't')");
    ++sequence;
    insert->bind(1, "e" + std::to_string(sequence)).bind(2, run_id).bind(3, sequence).bind(4, type).bind(5, payload);
    ASSERT_TRUE(insert->run());
  }
  // Runs `edit` as the agent would, recording its effect the way the runtime does.
  template <class F>
  void agent_run(F&& edit) {
    // Has to come before edit(): the diff below finds changes only by comparing the folder with
    // this earlier picture of it.
    WorkspaceSnapshot before = take_workspace_snapshot(folder.path());
    edit();
    auto payload = diff_file_snapshots(folder.path(), before);
    ASSERT_TRUE(payload);
    record("files.changed", json_dump(*payload));
  }
  // Without a path the answer is about the run as a whole; with one it is about that file alone,
  // and the two can differ for the same folder.
  Result<WorkbenchRunChangeState> state(std::optional<std::string> path = std::nullopt) {
    return workbench_get_run_change_state_worker(db.guarded(), run_id, path);
  }
  // Turns the collected events into "source path" strings and sorts them, so that tests do not
  // depend on the order of the announcements. Taking the events also empties the host's list:
  // after an undo and a redo of three files, the second call returns 3 entries, not 6.
  std::vector<std::string> announced() {
    std::vector<std::string> out;
    for (auto& event : host.take_events())
      out.push_back(event.payload["source"].get<std::string>() + " " + event.payload["relativePath"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

// Three events are stored. The first would report old.txt, but a later event of the same type
// replaces it, and the "run.completed" between them plays no part.
TEST_F(RunChanges, OnlyTheLastFilesChangedEventCountsAndOddElementsAreSkipped) {
  record("files.changed", R"({"changes":[{"path":"old.txt","kind":"add","after":"x"}]})");
  record("run.completed", "{}");
  // Three elements are dropped: 5 is no object, {"kind":"add"} has no path, and the path 5 is no
  // string. The fourth has a usable path and stays, although its kind is the number 7: it is read
  // as an "update" with status "modified", and its originalPath "z" comes back as null.
  record("files.changed", R"({"type":"files.changed","changes":[5,{"kind":"add"},{"path":5},)"
                          R"({"path":"a.txt","kind":7,"before":"b","after":null,"originalPath":"z"}]})");
  auto review = workbench_get_run_review_changes(db.guarded(), run_id);
  ASSERT_TRUE(review);
  EXPECT_EQ(json_dump(*review),
            R"([{"path":"a.txt","status":"modified","kind":"update","originalPath":null,"before":"b","after":null}])");
}

TEST_F(RunChanges, PayloadsWithoutUsableChangesMeanNothingChanged) {
  // Well-formed JSON, but an array where an object with "changes" is expected. That counts as a
  // run without changes, not as an error.
  record("files.changed", "[1,2]");
  EXPECT_EQ(json_dump(workbench_get_run_review_changes(db.guarded(), run_id).value()), "[]");
  EXPECT_EQ(json_dump(to_json(state().value())), R"({"hasChanges":false,"canUndo":false,"canRedo":false,"currentState":"empty"})");
  // Asking for the whole run gives the state "empty", but asking for a file that the run did not
  // change is an error.
  EXPECT_EQ(state("a.txt").error(), "That file no longer has changes to undo.");
  EXPECT_EQ(workbench_undo_run_changes(db.guarded(), host, run_id, std::nullopt).error(), "This turn did not change any files.");
  // A path makes no difference here: that the run is empty is reported ahead of the question
  // whether it knows a.txt.
  EXPECT_EQ(workbench_redo_run_changes(db.guarded(), host, run_id, "a.txt").error(), "This turn did not change any files.");
  // The text after the closing brace makes this invalid JSON. It is now the last event, so it is
  // the one that gets read, and the failure must surface instead of passing for an empty list.
  record("files.changed", R"({"changes":[]} trailing)");
  auto broken = workbench_get_run_review_changes(db.guarded(), run_id);
  ASSERT_FALSE(broken);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the JSON parser's own wording open.
  EXPECT_EQ(broken.error().rfind("Failed to read stored run changes: ", 0), 0u);
  EXPECT_EQ(workbench_get_run_review_changes(db.guarded(), "nope").error(), "Query returned no rows");
}

// Takes one added, one deleted and one edited file through apply, undo and redo. Whether a step is
// allowed follows from the files on disk: they must all be on the side that the step leaves.
TEST_F(RunChanges, UndoAndRedoMoveTheRunBetweenItsTwoSides) {
  write_file(folder / "docs" / "old.md", "old doc\n");
  write_file(folder / "keep.txt", "before\n");
  agent_run([&] {
    write_file(folder / "src" / "new.txt", "new\n");
    // Removes the folder along with its file, so the undo has to create "docs" again before it can
    // write old.md.
    fs::remove_all(folder / "docs");
    write_file(folder / "keep.txt", "after\n");
  });
  EXPECT_EQ(state()->current_state, "applied");
  ASSERT_TRUE(workbench_undo_run_changes(db.guarded(), host, run_id, std::nullopt));
  EXPECT_FALSE(fs::exists(folder / "src" / "new.txt"));
  EXPECT_EQ(read_file(folder / "docs" / "old.md"), "old doc\n");
  EXPECT_EQ(read_file(folder / "keep.txt"), "before\n");
  // Besides checking the undo, this clears the collected events, so the count after the redo
  // covers the redo alone.
  EXPECT_EQ(announced(), (std::vector<std::string>{"run-undo docs/old.md", "run-undo keep.txt", "run-undo src/new.txt"}));
  EXPECT_EQ(state()->current_state, "undone");
  EXPECT_EQ(workbench_undo_run_changes(db.guarded(), host, run_id, std::nullopt).error(), "This turn is already undone.");

  ASSERT_TRUE(workbench_redo_run_changes(db.guarded(), host, run_id, std::nullopt));
  EXPECT_EQ(read_file(folder / "src" / "new.txt"), "new\n");
  EXPECT_FALSE(fs::exists(folder / "docs" / "old.md"));
  // The run deleted the folder too, but its changes are recorded per file. The redo therefore
  // removes old.md and leaves the "docs" that the undo made, now empty.
  EXPECT_TRUE(fs::is_directory(folder / "docs"));
  EXPECT_EQ(announced().size(), 3u);
  EXPECT_EQ(workbench_redo_run_changes(db.guarded(), host, run_id, std::nullopt).error(), "This turn is already applied.");
}

TEST_F(RunChanges, FilesWithAByteOrderMarkOrInUtf16AreReviewedAsTextAndRestoredByteForByte) {
  // The s suffix matters where the text holds zero bytes: a plain literal would end at the first
  // one. FF FE, 68 00, 69 00 is "hi" in little-endian UTF-16 behind its byte order mark.
  const std::string bom_before = "\xEF\xBB\xBFname = 1\n", utf16_before = "\xFF\xFEh\0i\0"s;
  // The first is big-endian, FE FF and then "old" with the zero byte in front of each letter. The
  // second has no mark at all and must still be recognised as the text "new!".
  const std::string gone = "\xFE\xFF\0o\0l\0d"s, guessed_utf16 = "n\0e\0w\0!\0"s;
  write_file(folder / "settings.ini", bom_before);
  write_file(folder / "notes.txt", utf16_before);
  write_file(folder / "old.txt", gone);
  agent_run([&] {
    write_file(folder / "settings.ini", "\xEF\xBB\xBFname = 2\n");
    write_file(folder / "notes.txt", "\xFF\xFEh\0o\0"s);
    fs::remove(folder / "old.txt");
    write_file(folder / "new.txt", guessed_utf16);
  });
  Json review = workbench_get_run_review_changes(db.guarded(), run_id).value();
  ASSERT_EQ(review.size(), 4u);
  std::map<std::string, Json> by_path;
  for (const Json& change : review) by_path[change["path"]] = change;
  // The reviewed text has lost the mark, and the UTF-16 files show no trace of their encoding.
  // Writing this text back would not give the old file, which is why the checks after undo and
  // redo compare raw bytes.
  EXPECT_EQ(by_path["settings.ini"]["before"], "name = 1\n");
  EXPECT_EQ(by_path["notes.txt"]["after"], "ho");
  EXPECT_EQ(by_path["old.txt"]["before"], "old");
  EXPECT_EQ(by_path["new.txt"]["after"], "new!");
  EXPECT_EQ(state()->current_state, "applied");

  ASSERT_TRUE(workbench_undo_run_changes(db.guarded(), host, run_id, std::nullopt));
  EXPECT_EQ(read_file(folder / "settings.ini"), bom_before);
  EXPECT_EQ(read_file(folder / "notes.txt"), utf16_before);
  EXPECT_EQ(read_file(folder / "old.txt"), gone);
  EXPECT_FALSE(fs::exists(folder / "new.txt"));
  ASSERT_TRUE(workbench_redo_run_changes(db.guarded(), host, run_id, std::nullopt));
  EXPECT_EQ(read_file(folder / "notes.txt"), "\xFF\xFEh\0o\0"s);
  EXPECT_EQ(read_file(folder / "new.txt"), guessed_utf16);
  EXPECT_FALSE(fs::exists(folder / "old.txt"));
}

// Content that cannot be decoded is shown with replacement characters, yet undo, redo and the
// state all have to work on the real bytes.
TEST_F(RunChanges, FilesThatAreNoTextAreKeptAndRestoredByteForByte) {
  // Latin-1 text and bytes whose replacement text is the same before and after.
  const std::string latin_before = "caf\xE9 cr\xE8me\n", latin_after = "caf\xE9 au lait\n";
  const std::string blob_before = "\x89\x01\xFE", blob_after = "\x89\x02\xFE";
  write_file(folder / "menu.txt", latin_before);
  write_file(folder / "data.bin", blob_before);
  agent_run([&] {
    write_file(folder / "menu.txt", latin_after);
    write_file(folder / "data.bin", blob_after);
    write_file(folder / "new.bin", "\xC0\xFF");
  });
  Json review = workbench_get_run_review_changes(db.guarded(), run_id).value();
  std::map<std::string, Json> by_path;
  for (const Json& change : review) by_path[change["path"]] = change;
  ASSERT_EQ(by_path.size(), 3u) << json_dump(review);
  // The bytes E9 and E8 open multi-byte sequences in UTF-8, but a space and an "m" follow, so each
  // of them alone becomes one U+FFFD. The review is therefore lossy, while the undo below still
  // brings back E9 and E8.
  EXPECT_EQ(by_path["menu.txt"]["before"], "caf\uFFFD cr\uFFFDme\n");
  EXPECT_EQ(by_path["menu.txt"]["status"], "modified");
  EXPECT_EQ(state()->current_state, "applied");

  ASSERT_TRUE(workbench_undo_run_changes(db.guarded(), host, run_id, std::nullopt));
  EXPECT_EQ(read_file(folder / "menu.txt"), latin_before);
  EXPECT_EQ(read_file(folder / "data.bin"), blob_before);
  EXPECT_FALSE(fs::exists(folder / "new.bin"));
  EXPECT_EQ(state()->current_state, "undone");
  ASSERT_TRUE(workbench_redo_run_changes(db.guarded(), host, run_id, std::nullopt));
  EXPECT_EQ(read_file(folder / "menu.txt"), latin_after);
  EXPECT_EQ(read_file(folder / "data.bin"), blob_after);
  EXPECT_EQ(read_file(folder / "new.bin"), "\xC0\xFF");
  // Another byte under the same replacement text counts as a change since the run.
  write_file(folder / "data.bin", "\x89\x03\xFE");
  // The middle byte is now 03, while the run knows 01 as the state before and 02 as the state
  // after. The file is on neither side, so nothing may be overwritten.
  EXPECT_FALSE(state()->can_undo);
}

// Three files are edited by the run and one of them again by hand. The check covers just the files
// a call asks about: a.txt blocks the whole run and itself, but b.txt can still be undone by its
// own path.
TEST_F(RunChanges, AFileEditedSinceTheRunBlocksTheWholeRunButNotTheOthers) {
  write_file(folder / "a.txt", "a0");
  write_file(folder / "b.txt", "b0");
  write_file(folder / "c.txt", "c0");
  agent_run([&] {
    write_file(folder / "a.txt", "a1");
    write_file(folder / "b.txt", "b1");
    write_file(folder / "c.txt", "c1");
  });
  write_file(folder / "a.txt", "edited by hand");
  EXPECT_EQ(state()->current_state, "diverged");
  EXPECT_EQ(state("a.txt")->current_state, "diverged");
  EXPECT_EQ(state("b.txt")->current_state, "applied");
  EXPECT_EQ(workbench_undo_run_changes(db.guarded(), host, run_id, std::nullopt).error(),
            "This turn can't be undone anymore because those files changed again after Codex edited them.");
  EXPECT_EQ(workbench_undo_run_changes(db.guarded(), host, run_id, "a.txt").error(),
            "These files can't be undone anymore because they changed again after Codex edited them.");
  // The refused undo must not have touched the later edit.
  EXPECT_EQ(read_file(folder / "a.txt"), "edited by hand");
  ASSERT_TRUE(workbench_undo_run_changes(db.guarded(), host, run_id, "b.txt"));
  EXPECT_EQ(read_file(folder / "b.txt"), "b0");
  // Paths are compared with their case, so "B.txt" is not a file of this run even though b.txt is.
  EXPECT_EQ(workbench_undo_run_changes(db.guarded(), host, run_id, "B.txt").error(),
            "That file no longer has changes to undo.");
  // The files are now on different sides: a.txt on neither, b.txt undone, c.txt still applied. The
  // redo of the whole run fails because of a.txt.
  EXPECT_EQ(workbench_redo_run_changes(db.guarded(), host, run_id, std::nullopt).error(),
            "This turn can't be redone anymore because those files changed again after Codex edited them.");
}

// An undo of several files either happens completely or leaves everything as it was, even when the
// failure comes only while writing.
TEST_F(RunChanges, AFailedWriteGivesEveryFileItsBytesBack) {
  write_file(folder / "one.txt", "one before");
  write_file(folder / "three.txt", "three before");
  // "blocker" is a file, so the folder that the second change needs cannot be created.
  write_file(folder / "blocker", "x");
  // The payload is made to pass the check and fail later. Both existing files hold their "after"
  // text, and "after":null for blocker/two.txt agrees with its absence, so the run counts as
  // applied. Its "before" of "two 0" then makes the undo create a folder named "blocker", where a
  // file stands.
  record("files.changed", R"({"changes":[)"
                          R"({"path":"one.txt","kind":"update","before":"one 0","after":"one before"},)"
                          R"({"path":"blocker/two.txt","kind":"add","before":"two 0","after":null},)"
                          R"({"path":"three.txt","kind":"update","before":"three 0","after":"three before"}]})");
  auto undone = workbench_undo_run_changes(db.guarded(), host, run_id, std::nullopt);
  ASSERT_FALSE(undone);
  // The message names the resolved path, so the expected one goes through canonical() as well; a
  // temporary folder may itself be reached through a link.
  EXPECT_EQ(undone.error().rfind("Failed to create " + (fs::canonical(folder.path()) / "blocker").string() + ": ", 0), 0u)
      << undone.error();
  EXPECT_EQ(read_file(folder / "one.txt"), "one before");
  EXPECT_EQ(read_file(folder / "three.txt"), "three before");
  // Nothing was changed in the end, so no file may be announced.
  EXPECT_TRUE(host.take_events().empty());
}

TEST_F(RunChanges, ARenameWithoutItsOriginalPathRollsBack) {
  write_file(folder / "moved.txt", "after");
  // The change says "rename" but carries no originalPath. The state can still be told, because
  // moved.txt holds its "after" text, but an undo would not know where to put "x".
  record("files.changed", R"({"changes":[{"path":"moved.txt","kind":"rename","before":"x","after":"after"}]})");
  EXPECT_EQ(state("moved.txt")->current_state, "applied");
  EXPECT_FALSE(state("moved.txt")->can_redo);
  EXPECT_EQ(workbench_undo_run_changes(db.guarded(), host, run_id, "moved.txt").error(),
            "Can't restore a renamed file without its original path.");
  // The error must leave the file under its new name and with its content.
  EXPECT_EQ(read_file(folder / "moved.txt"), "after");
}

TEST_F(RunChanges, UndoInsideARepositoryStagesTheRestoredFiles) {
  init_repo(folder.path());
  write_file(folder / "tracked.txt", "committed\n");
  commit_all(folder.path(), "first");
  // Covers a tracked file and one that git has never seen, whose name also contains spaces.
  agent_run([&] {
    write_file(folder / "tracked.txt", "agent\n");
    write_file(folder / "added by agent.txt", "agent\n");
  });
  auto undone = workbench_undo_run_changes(db.guarded(), host, run_id, std::nullopt);
  ASSERT_TRUE(undone) << undone.error();
  // Empty output means that work tree, index and last commit agree: tracked.txt is back in both
  // places and the added file is gone from both.
  EXPECT_EQ(git(folder.path(), {"status", "--porcelain"}), "");
}

// Links are compared by the path they hold, not by the content behind them. link.txt and sub-link
// stay as they are while their targets are edited, so they must not appear as changes.
TEST_F(RunChanges, ALinkIsAChangeOfItsOwnNotOfWhatItNames) {
  const fs::path& root = folder.path();
  write_file(root / "target.txt", "target\n");
  write_file(root / "other.txt", "other\n");
  write_file(root / "sub" / "inner.txt", "inner\n");
  fs::create_symlink("target.txt", root / "link.txt");
  fs::create_symlink("target.txt", root / "moved-link");
  fs::create_directory_symlink("sub", root / "sub-link");
  const std::string latin = "caf\xE9.txt";
  agent_run([&] {
    write_file(root / "target.txt", "edited\n");
    write_file(root / "sub" / "inner.txt", "edited inner\n");
    // A link cannot be created over an existing name, so changing its target takes a removal
    // first.
    fs::remove(root / "moved-link");
    fs::create_symlink("other.txt", root / "moved-link");
    fs::create_symlink("other.txt", root / "new-link");
    write_file(root / latin, "latin\n");
  });
  auto listed = workbench_get_run_review_changes(db.guarded(), run_id);
  ASSERT_TRUE(listed) << listed.error();
  std::map<std::string, std::pair<Json, Json>> sides;
  for (const Json& change : *listed) sides[change["path"]] = {change["before"], change["after"]};
  // Only what changed by its own name: the links that did not change are no changes of their targets.
  const std::string latin_text = "\0caf%E9.txt"s;
  // Comparing whole maps also proves that nothing else is listed. For moved-link the two sides are
  // its old and new target as text. A side that did not exist is null, which Json keeps apart from
  // an empty string.
  EXPECT_EQ(sides, (std::map<std::string, std::pair<Json, Json>>{
                       {"target.txt", {"target\n", "edited\n"}},
                       {"sub/inner.txt", {"inner\n", "edited inner\n"}},
                       {"moved-link", {"target.txt", "other.txt"}},
                       {"new-link", {nullptr, "other.txt"}},
                       {latin_text, {nullptr, "latin\n"}}}));

  ASSERT_TRUE(workbench_undo_run_changes(db.guarded(), host, run_id, std::nullopt));
  EXPECT_EQ(fs::read_symlink(root / "moved-link"), "target.txt");
  // symlink_status looks at the link itself; plain exists() would follow it and also miss a link
  // whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "new-link")));
  EXPECT_FALSE(fs::exists(root / latin));
  EXPECT_EQ(read_file(root / "target.txt"), "target\n");
  // Undoing moved-link and new-link must not write through them into the file they pointed at.
  EXPECT_EQ(read_file(root / "other.txt"), "other\n");
  EXPECT_EQ(state()->current_state, "undone");
  ASSERT_TRUE(workbench_redo_run_changes(db.guarded(), host, run_id, std::nullopt));
  EXPECT_EQ(fs::read_symlink(root / "new-link"), "other.txt");
  EXPECT_EQ(read_file(root / latin), "latin\n");
  // A file where the link was is no longer the link: the run's change no longer holds.
  fs::remove(root / "new-link");
  // The new file has the same content as other.txt, so a check that followed links would see no
  // difference here.
  write_file(root / "new-link", "other\n");
  EXPECT_EQ(state("new-link")->current_state, "diverged");
}

TEST(CollectChangePaths, TakesStringPathsOfObjectsUpToTheLimit) {
  Json values = Json::array();
  for (int i = 0; i < 20; ++i) values.push_back(Json{{"path", "f" + std::to_string(i)}});
  // With both inserts at the front, the list reads "bare", {"path":3}, f0 to f19. The limit counts
  // accepted paths and not elements visited: 16 of them are f0 to f15, whereas counting the two
  // skipped ones would end at f13.
  values.insert(values.begin(), Json{{"path", 3}});
  values.insert(values.begin(), "bare");
  auto paths = collect_change_paths(values, 16);
  ASSERT_EQ(paths.size(), 16u);
  EXPECT_EQ(paths.front(), "f0");
  EXPECT_EQ(paths.back(), "f15");
  EXPECT_TRUE(collect_change_paths(Json::array({Json::object()}), 16).empty());
}
