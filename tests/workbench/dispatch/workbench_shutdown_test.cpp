// Quitting the program with Workbench servers running, through the application state as the program
// wires it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "main/app_state.h"
#include "main/window_events.h"
#include "main/workbench_runtime.h"
#include "platform/fake/fake_host.h"
#include "support/fake_codex.h"
#include "workbench/runtime/codex_account.h"
#include "workbench/runtime/run_start.h"
#include "workbench/runtime/session_stop.h"
#include "workbench/service/git_runner.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/silent_server.h"
#include "workbench/support/workbench_db.h"

using namespace std::chrono_literals;

// Covers both states a server can be in at the quit: two are in the middle of a turn and the third
// is idle after a finished one. The checks after the close request do not wait for the servers, so
// stopping them has to be complete when `handle_close_requested` returns.
TEST(WorkbenchShutdown, ClosingTheMainWindowStopsEveryWorkbenchServerAndExitsWithZero) {
  isolate_git_environment();
  TempDir work;
  ScopedEnv codex_home("CODEX_HOME", work.path().string());
  // Turns start and never end; the third Workbench's run completes, leaving its server idle.
  Json never_ends = Json::array({reply({{"turn", {{"id", "t"}}}}), Json{{"notify", "turn/started"}, {"params", {{"turn", {{"id", "t"}}}}}}});
  // A copy of the endless steps with one more at the end, so the third turn starts like the others
  // and then completes.
  Json ends = never_ends;
  ends.push_back(Json{{"notify", "turn/completed"}, {"params", {{"turn", {{"id", "t"}, {"status", "completed"}}}}}});
  Json base = {{"initialize", Json::array({reply(Json::object())})},
               {"thread/start", Json::array({reply({{"thread", {{"id", "thr"}}}})})}};
  // Both scripts copy the same opening rules and differ in what follows `turn/start`.
  Json running = {{"on", base}}, idle = {{"on", base}};
  running["on"]["turn/start"] = never_ends;
  idle["on"]["turn/start"] = ends;
  // The scripts are handed out in the order the servers start: numbers 0 and 1 never finish their
  // turn, number 2 does. The loop below relies on this when it treats `runs[2]` as the finished
  // one.
  FakeCodex fake(Json{{"instances", Json::array({running, running, idle})}}, codex_target_triple());

  WorkbenchDb db;
  AppState state(Database::open_memory().value(), std::nullopt);
  state.db = db.shared();
  FakeHost host;
  RuntimeSettings settings;
  settings.codex = {fake.resource_dir(), std::nullopt};
  settings.stall_log_dir = work / "logs";
  install_workbench_runtime(state, host, settings);
  WorkbenchApp& app = *state.workbench_runtime;
  // None of the scripts answers `account/read`, so the signed-in status is set by hand before the
  // first run begins.
  CodexAccountStatus signed_in;
  signed_in.signed_in = true;
  ASSERT_TRUE(publish_codex_account(app, signed_in, false));

  std::vector<std::string> runs;
  for (int i = 0; i < 3; ++i) {
    auto folder = work / ("repo" + std::to_string(i));
    std::filesystem::create_directories(folder);
    init_repo(folder);
    Workbench workbench = linked_workbench(db.guarded(), db.add_idea(), folder);
    auto started = begin_workbench_run(app, {.workbench_id = workbench.id, .content = "go"});
    ASSERT_TRUE(started) << started.error();
    runs.push_back(started->run.id);
    // One server at a time, so that each takes its own script.
    ASSERT_TRUE(wait_until([&] { return fake.started() == i + 1 && state.workbench_sessions.lock().value()->size() == size_t(i + 1); }));
    // "completed" counts as well, because the third run may pass through "running" between two
    // polls.
    ASSERT_TRUE(wait_until([&] {
      auto run = load_workbench_run(db.guarded(), runs.back());
      return run && (run->status == "running" || run->status == "completed");
    }));
  }
  // The third run has to be finished before the window closes. Otherwise the quit would interrupt
  // it like the other two, and no idle server would be left to test.
  ASSERT_TRUE(wait_until([&] { return load_workbench_run(db.guarded(), runs[2])->status == "completed"; }));

  // The window stays until the quit goes through (no canvas waits to save here, so it goes at once).
  EXPECT_TRUE(handle_close_requested(state, host, "main"));
  EXPECT_EQ(host.exit_code, 0);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(process_alive(*fake.pid(i))) << "server " << i;
  // Covers `runs[0]` and `runs[1]`, whose turns were cut off; `runs[2]` had already completed
  // before the quit.
  for (int i = 0; i < 2; ++i) {
    auto run = load_workbench_run(db.guarded(), runs[i]);
    EXPECT_EQ(run->status, "interrupted");
    EXPECT_EQ(run->summary, "Elvora is closing.");
  }
  EXPECT_TRUE(state.workbench_sessions.lock().value()->empty());
  // Background threads have to finish while the state, the host and the fake server they may use
  // are still in scope.
  EXPECT_TRUE(app.threads->wait_idle(20s));
}

// No Codex server runs here. The rows a killed program would leave are written directly, the
// database file is opened a second time, and `end_runs_left_running` has to bring each unfinished
// run, its answer and its events to a proper end.
TEST(WorkbenchShutdown, RunsLeftUnderWayByAKilledProgramEndAsInterruptedAtTheNextStart) {
  isolate_git_environment();
  TempDir work;
  WorkbenchDb db;
  auto folder = work / "repo";
  std::filesystem::create_directories(folder);
  init_repo(folder);
  Workbench workbench = linked_workbench(db.guarded(), db.add_idea(), folder);
  auto chat = insert_workbench_chat(db.guarded(), workbench.id, "Chat");
  ASSERT_TRUE(chat);

  // What a program killed mid-run leaves: runs in every unfinished status, each answer with what it had
  // stored, and one finished run.
  struct Left {
    // The table below sets these two; the ids are filled in when the rows are inserted, and find
    // the same rows again after the reopening.
    std::string status, content;
    std::string run_id, message_id;
  };
  // The first run has text that must survive, the next two have none and so must get the reason as
  // their text, and the completed one must keep its status.
  std::vector<Left> left = {{"running", "Half of the answer"}, {"awaiting_approval", ""}, {"queued", ""}, {"completed", "Done."}};
  for (Left& run : left) {
    auto user = insert_workbench_message(db.guarded(), chat->id, "user", "go", std::nullopt);
    // The step is the second block and is still marked "running", which is why the checks below
    // look at `blocks[1]`.
    Json metadata = {{"blocks", Json::array({Json{{"text", run.content}, {"type", "text"}},
                                             Json{{"itemId", "cmd"}, {"label", "Running command"}, {"status", "running"}, {"type", "step"}}})},
                     {"status", run.status},
                     {"summary", "Working"}};
    auto answer = insert_workbench_message(db.guarded(), chat->id, "assistant", run.content, metadata.dump());
    ASSERT_TRUE(user && answer);
    auto stored = insert_workbench_run(db.guarded(), workbench.id, chat->id, user->id, answer->id, "go");
    ASSERT_TRUE(stored);
    // `insert_workbench_run` takes no status, so a second call sets it. The summary "Working" is
    // there to be replaced by the closing reason.
    ASSERT_TRUE(update_workbench_run_status(db.guarded(), stored->id, run.status, std::nullopt, "Working"));
    run.run_id = stored->id;
    run.message_id = answer->id;
  }

  // The next start opens the same file.
  AppState state(Database::open_memory().value(), std::nullopt);
  // This is a second connection to the file, not the one the rows were written through, so the
  // checks see what is really stored there. It has to be in place before the runs are ended.
  state.db = std::make_shared<Guarded<Database>>(open_raw_database(db.file()));
  FakeHost host;
  // Default settings are enough, since this test starts no run and so needs no Codex.
  install_workbench_runtime(state, host, RuntimeSettings{});
  ASSERT_TRUE(end_runs_left_running(*state.workbench_runtime, app_closing_reason));

  Guarded<Database>& reopened = *state.db;
  for (const Left& run : left) {
    SCOPED_TRACE(run.status);
    auto stored = load_workbench_run(reopened, run.run_id);
    auto message = load_workbench_message(reopened, run.message_id);
    ASSERT_TRUE(stored && message);
    Json metadata = Json::parse(*message->metadata);
    if (run.status == "completed") {
      EXPECT_EQ(stored->status, "completed");
      EXPECT_EQ(metadata["status"], "completed");
      continue;
    }
    EXPECT_EQ(stored->status, "interrupted");
    EXPECT_EQ(stored->summary, "Elvora is closing.");
    EXPECT_EQ(metadata["status"], "interrupted");
    // The step inside the answer has to be ended too, not just the answer as a whole.
    EXPECT_EQ(metadata["blocks"][1]["status"], "interrupted");
    // The text streamed so far stays; an answer without any shows why it ended.
    EXPECT_EQ(message->content, run.content.empty() ? "Elvora is closing." : run.content);
    auto events = list_run_events(reopened, run.run_id);
    ASSERT_TRUE(events);
    ASSERT_FALSE(events->empty());
    // The setup wrote no such event, so it comes from ending the run, and it has to be the last
    // one.
    EXPECT_EQ(events->back().event_type, "run.interrupted");
  }
  // Nothing is left to end at the start after.
  EXPECT_TRUE(list_unfinished_runs(reopened)->empty());
}

// The server accepts the connection and then stays silent, so the push would go on waiting. No
// Workbench runtime is installed in this state, so ending git does not depend on one.
TEST(WorkbenchShutdown, QuittingEndsAGitPushThatWaitsForAnAnswer) {
  isolate_git_environment();
  TempDir repo;
  init_repo(repo.path());
  // The push needs a commit on its branch to have something to send.
  write_file(repo / "a.txt", "a");
  commit_all(repo.path(), "first");
  SilentServer server;
  // Written by the pushing thread and read by the test's, hence atomic.
  std::atomic<bool> returned{false};
  std::thread push([&] {
    (void)git_checked_with_prompt(repo.path(), {"push", server.url(), "main"});
    returned = true;
  });
  // Returns once git has connected, so the quit is sure to meet a push that is under way.
  int connection = server.accept_connection();
  ASSERT_GE(connection, 0);

  AppState state(Database::open_memory().value(), std::nullopt);
  FakeHost host;
  EXPECT_TRUE(handle_close_requested(state, host, "main"));
  EXPECT_EQ(host.exit_code, 0);
  // git and its remote helper went with the program: the push returns and the connection closes.
  EXPECT_TRUE(wait_until([&] { return returned.load(); }));
  EXPECT_TRUE(SilentServer::closes_soon(connection));
  // Joined after the wait above, so a push that hangs is first reported as a failed expectation.
  push.join();
  close(connection);
}
