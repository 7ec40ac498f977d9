/*
 * Sends Workbench commands through the real command table and dispatcher, with JSON arguments in
 * and JSON results out, against a database in a temporary folder and a fake host. The tests cover
 * what lies between the page and the commands: which mode a command runs in, how its arguments are
 * read and refused, and the exact form of its replies. The call helper turns a dispatch into a
 * blocking call by waiting on a promise that the reply fills. The test of a stalled push does
 * without that helper, since it has to look around while the answer is still due.
 */
#include <gtest/gtest.h>

#include <future>

#include "main/app_state.h"
#include "main/bindings/workbench_bindings.h"
#include "main/dispatcher.h"
#include "platform/fake/fake_host.h"
#include "support/temp_dir.h"
#include "workbench/store/workbench_migration.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/workbench_db.h"

namespace fs = std::filesystem;

namespace {

// Builds the database in the order its parts need: the schema, the migration on top of it, then
// the idea that every Workbench made here refers to. The checks are EXPECT because the function
// returns a value.
AppState make_state(const std::filesystem::path& file) {
  Database db = open_raw_database(file);
  EXPECT_TRUE(db.exec(workbench_test_schema));
  EXPECT_TRUE(migrate_workbench_tables(db));
  EXPECT_TRUE(db.exec("INSERT INTO ideas VALUES ('idea', '{}', NULL, 't', 't')"));
  return AppState(std::move(db), std::nullopt);
}

CommandTable workbench_table() {
  CommandTable table;
  register_workbench_commands(table);
  return table;
}

// Members are built from top to bottom and destroyed in reverse: the folder exists before the
// database file is opened in it and is removed after the state is gone.
class WorkbenchCommands : public ::testing::Test {
 protected:
  TempDir dir;
  AppState state = make_state(dir / "ideas.db");
  FakeHost host;
  Dispatcher dispatcher{workbench_table()};

  // Dispatches and waits for the answer, whichever thread gives it.
  Result<Json> call(const std::string& name, Json args) {
    // Shared with the callback, which may run on another thread and so holds its own reference to
    // the promise.
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    CommandRequest request{name, CommandArgs{std::move(args), false}, [answer](Result<Json> r) { answer->set_value(std::move(r)); }};
    EXPECT_TRUE(dispatcher.dispatch(std::move(request), CommandContext{state, host})) << name;
    // Blocks until the reply has come, so a command that did not answer would hang the test here.
    return future.get();
  }
};

}  // namespace

TEST_F(WorkbenchCommands, RegistersEveryCommandOnceWithItsMode) {
  CommandTable table = workbench_table();
  // Pins the size of the table: a command added or dropped has to change this number as well.
  EXPECT_EQ(table.size(), 46u);
  for (const char* query : {"workbench_list_files", "workbench_read_file", "workbench_open_file", "workbench_list_diff_files",
                            "workbench_read_diff_file", "workbench_get_review_changes", "workbench_get_run_change_state",
                            "workbench_get_git_state", "workbench_get_folder_state", "workbench_get_pr_url"})
    EXPECT_EQ(dispatcher.find(query)->mode, CommandMode::task) << query;
  // Whatever runs git or writes the linked folder runs as a task too.
  for (const char* command : {"workbench_write_file", "workbench_save_file", "workbench_undo_run_changes", "workbench_redo_run_changes",
                              "workbench_undo_review_changes", "workbench_commit_all", "workbench_push_branch",
                              "workbench_create_branch", "workbench_switch_branch", "workbench_delete_branch",
                              "workbench_create_worktree", "workbench_open_worktree", "workbench_delete_worktree"})
    EXPECT_EQ(dispatcher.find(command)->mode, CommandMode::task) << command;
  // These stop the Workbench's Codex session first, which may wait seconds for the server to end.
  for (const char* command : {"relink_workbench", "delete_workbench", "delete_workbench_chat"})
    EXPECT_EQ(dispatcher.find(command)->mode, CommandMode::task) << command;
  // A plain lookup of a record stays on the main thread, in contrast to the commands above.
  EXPECT_EQ(dispatcher.find("get_workbench")->mode, CommandMode::main_thread);
}

TEST_F(WorkbenchCommands, AStalledPushDoesNotHoldTheDispatchingThread) {
  // The release file is the signal between test and remote: the hook loops until it exists.
  fs::path repo = dir / "repo", origin = dir / "origin.git", release = dir / "release-push";
  init_repo(repo);
  write_file(repo / "a.txt", "a");
  commit_all(repo, "first");
  init_bare(origin);
  // The remote takes the push only once the test lets it (or after 10 s, so a push that held the
  // dispatcher ends too).
  write_file(origin / "hooks" / "pre-receive", "#!/bin/sh\nn=0\nwhile [ ! -e '" + release.string() +
                                                   "' ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done\n");
  // Git runs a hook only if the file is executable.
  fs::permissions(origin / "hooks" / "pre-receive", fs::perms::owner_all);
  LoopbackSshRemotes remotes;
  git(repo, {"remote", "add", "origin", LoopbackSshRemotes::url(origin)});
  std::string id = call("create_workbench", Json{{"ideaId", "idea"}}).value()["id"];
  ASSERT_TRUE(call("relink_workbench", Json{{"id", id}, {"folderPath", repo.string()}}));

  // Written out instead of using call, which would wait for the answer and leave no moment to look
  // at the stalled push.
  auto answer = std::make_shared<std::promise<Result<Json>>>();
  auto future = answer->get_future();
  CommandRequest request{"workbench_push_branch", CommandArgs{Json{{"workbenchId", id}}, false},
                         [answer](Result<Json> r) { answer->set_value(std::move(r)); }};
  ASSERT_TRUE(dispatcher.dispatch(std::move(request), CommandContext{state, host}));
  // The dispatcher has returned while git still waits on the remote.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // The hook looks every 0.05 s, so it ends soon after the file appears and the push can go
  // through.
  write_file(release, "");
  Result<Json> pushed = future.get();
  ASSERT_TRUE(pushed) << pushed.error();
  // Compares the commits themselves, so a reply of success without a branch that arrived would
  // fail.
  EXPECT_EQ(git(origin, {"rev-parse", "main"}), git(repo, {"rev-parse", "main"}));
}

TEST_F(WorkbenchCommands, QueriesReadTheirArgumentsFirstAndAnswerFromTheBlockingPool) {
  auto missing = call("workbench_list_files", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("workbenchId"), std::string::npos) << missing.error();
  // The Workbench "x" does not exist either, yet the error names relativePath: arguments are read
  // before anything is looked up.
  auto mistyped = call("workbench_read_file", Json{{"workbenchId", "x"}, {"relativePath", 5}});
  ASSERT_FALSE(mistyped);
  EXPECT_NE(mistyped.error().find("relativePath"), std::string::npos);
  EXPECT_EQ(call("workbench_get_git_state", Json{{"workbenchId", "nope"}}).error(), "Query returned no rows");

  Json workbench = call("create_workbench", Json{{"ideaId", "idea"}}).value();
  std::string id = workbench["id"];
  Json relinked = call("relink_workbench", Json{{"id", id}, {"folderPath", dir.path().string()}}).value();
  EXPECT_EQ(relinked["title"], dir.path().filename().string());
  // The blank in the name checks that the path comes back from the listing unchanged.
  ASSERT_TRUE(call("workbench_write_file", Json{{"workbenchId", id}, {"relativePath", "a b.txt"}, {"contents", "hi"}}));
  // The reply is written as text, read here as the page reads it.
  Json files = parse_json(json_dump(call("workbench_list_files", Json{{"workbenchId", id}}).value())).value();
  bool listed = false;
  for (const Json& node : files) listed = listed || node["path"] == "a b.txt";
  EXPECT_TRUE(listed) << json_dump(files);
  EXPECT_EQ(call("workbench_read_file", Json{{"workbenchId", id}, {"relativePath", "a b.txt"}}).value(), "hi");
  Json opened = call("workbench_open_file", Json{{"workbenchId", id}, {"relativePath", "a b.txt"}}).value();
  EXPECT_EQ(opened["isText"], true);
  // Hands back the version that opening gave. Nothing has written the file in between, so the save
  // goes through.
  Json saved = call("workbench_save_file", Json{{"workbenchId", id}, {"relativePath", "a b.txt"}, {"contents", "ho"},
                                               {"expectedVersion", opened["version"]}})
                   .value();
  EXPECT_EQ(saved["saved"], true);
  // The temporary folder is no git repository, which is reported as a state and not as an error.
  EXPECT_EQ(call("workbench_get_git_state", Json{{"workbenchId", id}}).value()["repoReady"], false);
  // Nothing has taken events before this point, so the count covers the whole test.
  EXPECT_EQ(host.take_events().size(), 2u);
}

TEST_F(WorkbenchCommands, RunChangeStateTakesANullPathAsTheWholeRun) {
  Json workbench = call("create_workbench", Json{{"ideaId", "idea"}}).value();
  call("relink_workbench", Json{{"id", workbench["id"]}, {"folderPath", dir.path().string()}});
  {
    // The block ends the hold on the database before the next command, which needs it too.
    auto held = state.db->lock();
    ASSERT_TRUE((*held)->exec("INSERT INTO workbench_runs (id, workbench_id, provider, prompt, status, created_at, updated_at) "
                              "VALUES ('run', '" + workbench["id"].get<std::string>() + "', 'codex', 'p', 'completed', 't', 't')"));
  }
  // A null path is accepted like an absent one would be for an optional argument, and the answer
  // covers the run as a whole.
  auto whole = call("workbench_get_run_change_state", Json{{"runId", "run"}, {"relativePath", nullptr}});
  ASSERT_TRUE(whole) << whole.error();
  // Compared as text, which pins the order of the keys along with their values.
  EXPECT_EQ(json_dump(*whole), R"({"hasChanges":false,"canUndo":false,"canRedo":false,"currentState":"empty"})");
  EXPECT_EQ(json_dump(call("workbench_get_run_review_changes", Json{{"runId", "run"}}).value()), "[]");
  EXPECT_EQ(call("get_workbench_run_events", Json{{"runId", "run"}}).value(), Json::array());
}

TEST_F(WorkbenchCommands, RecordArgumentsAreReadStrictly) {
  std::string id = call("create_workbench", Json{{"ideaId", "idea"}}).value()["id"];
  // Leaves out selectedAgent. Although the update would force its value, the field still has to be
  // present.
  auto without_agent = call("update_workbench_ui_state", Json{{"id", id}, {"uiState", Json{{"openTabs", Json::array()}}}});
  ASSERT_FALSE(without_agent);
  EXPECT_NE(without_agent.error().find("missing field `selectedAgent`"), std::string::npos) << without_agent.error();
  auto preferences = call("update_workbench_folder_preferences", Json{{"preferences", Json{{"worktreeOpenBehavior", "ask"}}}});
  ASSERT_FALSE(preferences);
  EXPECT_NE(preferences.error().find("missing field `worktreeDeleteBranchBehavior`"), std::string::npos);
  // A missing field is refused, but an unknown value is not: "x" is stored as "ask", while
  // "newWorkbench" is kept.
  Json stored = call("update_workbench_folder_preferences",
                     Json{{"preferences", Json{{"worktreeOpenBehavior", "newWorkbench"}, {"worktreeDeleteBranchBehavior", "x"}}}})
                    .value();
  EXPECT_EQ(json_dump(stored), R"({"worktreeOpenBehavior":"newWorkbench","worktreeDeleteBranchBehavior":"ask"})");
  // Without a picture the key is still there, with null as its value.
  EXPECT_EQ(json_dump(call("get_workbench_account_preferences", Json::object()).value()), R"({"avatarPath":null})");
  // The workspace lacks its locator, so the reading has to be strict inside nested objects too.
  auto snapshot = call("create_workbench_from_snapshot",
                       Json{{"ideaId", "idea"}, {"title", "Copy"}, {"workspace", Json{{"provider", "local-folder"}}},
                            {"uiState", Json{{"openTabs", Json::array()}, {"selectedAgent", "codex"}}}});
  ASSERT_FALSE(snapshot);
  EXPECT_NE(snapshot.error().find("missing field `locator`"), std::string::npos);
}
