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
#include "workbench/service/git_runner.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/silent_server.h"
#include "workbench/support/workbench_db.h"

using namespace std::chrono_literals;

TEST(WorkbenchShutdown, ClosingTheMainWindowStopsEveryWorkbenchServerAndExitsWithZero) {
  isolate_git_environment();
  TempDir work;
  ScopedEnv codex_home("CODEX_HOME", work.path().string());
  // Turns start and never end; the third Workbench's run completes, leaving its server idle.
  Json never_ends = Json::array({reply({{"turn", {{"id", "t"}}}}), Json{{"notify", "turn/started"}, {"params", {{"turn", {{"id", "t"}}}}}}});
  Json ends = never_ends;
  ends.push_back(Json{{"notify", "turn/completed"}, {"params", {{"turn", {{"id", "t"}, {"status", "completed"}}}}}});
  Json base = {{"initialize", Json::array({reply(Json::object())})},
               {"thread/start", Json::array({reply({{"thread", {{"id", "thr"}}}})})}};
  Json running = {{"on", base}}, idle = {{"on", base}};
  running["on"]["turn/start"] = never_ends;
  idle["on"]["turn/start"] = ends;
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
    ASSERT_TRUE(wait_until([&] {
      auto run = load_workbench_run(db.guarded(), runs.back());
      return run && (run->status == "running" || run->status == "completed");
    }));
  }
  ASSERT_TRUE(wait_until([&] { return load_workbench_run(db.guarded(), runs[2])->status == "completed"; }));

  // The window stays until the quit goes through (no canvas waits to save here, so it goes at once).
  EXPECT_TRUE(handle_close_requested(state, host, "main"));
  EXPECT_EQ(host.exit_code, 0);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(process_alive(*fake.pid(i))) << "server " << i;
  for (int i = 0; i < 2; ++i) {
    auto run = load_workbench_run(db.guarded(), runs[i]);
    EXPECT_EQ(run->status, "interrupted");
    EXPECT_EQ(run->summary, "Elvora is closing.");
  }
  EXPECT_TRUE(state.workbench_sessions.lock().value()->empty());
  EXPECT_TRUE(app.threads->wait_idle(20s));
}

TEST(WorkbenchShutdown, QuittingEndsAGitPushThatWaitsForAnAnswer) {
  isolate_git_environment();
  TempDir repo;
  init_repo(repo.path());
  write_file(repo / "a.txt", "a");
  commit_all(repo.path(), "first");
  SilentServer server;
  std::atomic<bool> returned{false};
  std::thread push([&] {
    (void)git_checked_with_prompt(repo.path(), {"push", server.url(), "main"});
    returned = true;
  });
  int connection = server.accept_connection();
  ASSERT_GE(connection, 0);

  AppState state(Database::open_memory().value(), std::nullopt);
  FakeHost host;
  EXPECT_TRUE(handle_close_requested(state, host, "main"));
  EXPECT_EQ(host.exit_code, 0);
  // git and its remote helper went with the program: the push returns and the connection closes.
  EXPECT_TRUE(wait_until([&] { return returned.load(); }));
  EXPECT_TRUE(SilentServer::closes_soon(connection));
  push.join();
  close(connection);
}
