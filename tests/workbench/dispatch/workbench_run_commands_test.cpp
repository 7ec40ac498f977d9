// The run and account commands through the dispatcher, over the runtime as the program wires it.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "main/app_state.h"
#include "main/bindings/workbench_bindings.h"
#include "main/bindings/workbench_run_bindings.h"
#include "main/dispatcher.h"
#include "main/workbench_runtime.h"
#include "platform/fake/fake_host.h"
#include "support/fake_codex.h"
#include "workbench/commands/account_commands.h"
#include "workbench/runtime/codex_account.h"
#include "workbench/runtime/session_stop.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/support/git_repo.h"
#include "workbench/support/workbench_db.h"

using namespace std::chrono_literals;

namespace {

// Turns that start and never end.
Json endless_turns() {
  // Maps each request method to the steps the fake server plays for it. After `turn/start` come
  // the reply and a `turn/started` notification, and no `turn/completed` follows, so a run stays
  // under way until a command or the shutdown ends it.
  return Json{{"on",
               {{"initialize", Json::array({reply(Json::object())})},
                {"thread/start", Json::array({reply({{"thread", {{"id", "thr"}}}})})},
                {"turn/start", Json::array({reply({{"turn", {{"id", "t"}}}}),
                                            Json{{"notify", "turn/started"}, {"params", {{"turn", {{"id", "t"}}}}}}})}}}};
}

// The tests mix run commands with `delete_workbench_chat`, `relink_workbench` and
// `delete_workbench`, so both groups go into the one table that the dispatcher is built from.
CommandTable run_table() {
  CommandTable table;
  register_workbench_commands(table);
  register_workbench_run_commands(table);
  return table;
}

// Commands go in through `call` and the dispatcher, while results are checked by reading the run
// straight from the database with `status_of` and `summary_of`. That works because `state.db` is
// replaced by the database that `db` holds, before the runtime is installed.
class WorkbenchRunCommands : public ::testing::Test {
 protected:
  WorkbenchRunCommands() {
    isolate_git_environment();
    state.db = db.shared();
    RuntimeSettings settings;
    settings.codex = {fake.resource_dir(), std::nullopt};
    settings.stall_log_dir = work / "logs";
    install_workbench_runtime(state, host, settings);
    // The script has no answer for `account/read`, so the signed-in status is published directly
    // instead of being read from the fake server.
    CodexAccountStatus signed_in;
    signed_in.signed_in = true;
    EXPECT_TRUE(publish_codex_account(*state.workbench_runtime, signed_in, false));
  }
  // The scripted turns never finish, so the sessions have to be stopped here. The body of a
  // destructor runs before the members are destroyed, so background threads get up to 20 seconds
  // to finish while the state, the host and the fake server still exist.
  ~WorkbenchRunCommands() override {
    (void)shutdown_workbench_sessions(*state.workbench_runtime, app_closing_reason);
    EXPECT_TRUE(state.workbench_runtime->threads->wait_idle(20s));
  }

  // Turns the dispatcher's callback into a blocking call: the callback fills the promise and `get`
  // waits for it. The promise is held by a shared pointer, so it lives as long as the callback
  // does, whichever thread answers. The wait has no limit, so a command must answer for the test
  // to go on.
  Result<Json> call(const std::string& name, Json args) {
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    CommandRequest request{name, CommandArgs{std::move(args), false}, [answer](Result<Json> r) { answer->set_value(std::move(r)); }};
    EXPECT_TRUE(dispatcher.dispatch(std::move(request), CommandContext{state, host})) << name;
    return future.get();
  }

  // The folder has to exist and be a git repository before it is linked. It lies under `work`,
  // which lets a test name the same path again when it relinks.
  Workbench linked(const std::string& name) {
    auto folder = work / name;
    std::filesystem::create_directories(folder);
    init_repo(folder);
    return linked_workbench(db.guarded(), db.add_idea(), folder);
  }

  // Both helpers dereference the loaded run, so the row must exist. Once a run's chat has been
  // deleted, use `load_workbench_run` itself and look at its error.
  std::string status_of(const std::string& run_id) { return load_workbench_run(db.guarded(), run_id)->status; }
  std::string summary_of(const std::string& run_id) { return load_workbench_run(db.guarded(), run_id)->summary.value_or(""); }

  // The order of the members matters. `codex_home` takes its value from `work`, and destruction
  // goes from the bottom up, so the dispatcher, the host and the state go before the fake server,
  // the environment setting and the folder.
  TempDir work;
  ScopedEnv codex_home{"CODEX_HOME", work.path().string()};
  FakeCodex fake{endless_turns(), codex_target_triple()};
  WorkbenchDb db;
  AppState state{Database::open_memory().value(), std::nullopt};
  FakeHost host;
  Dispatcher dispatcher{run_table()};
};

}  // namespace

// The ids "w" and "r" belong to no stored row, so these calls get the expected texts just because
// the arguments are checked before anything is looked up.
TEST_F(WorkbenchRunCommands, ModesAndArgumentErrors) {
  // Only approving stays on the main thread: it never waits for a server or the disk.
  for (const char* name : {"send_workbench_message", "start_workbench_run", "interrupt_workbench_run", "steer_workbench_run",
                           "get_workbench_codex_account_status", "start_workbench_codex_login",
                           "cancel_workbench_codex_login", "logout_workbench_codex_account"})
    EXPECT_EQ(dispatcher.find(name)->mode, CommandMode::task) << name;
  EXPECT_EQ(dispatcher.find("approve_workbench_run")->mode, CommandMode::main_thread);

  // `names` is the argument that the error has to mention, next to the command's own name. Some
  // cases leave the argument out and others give it the wrong type: `content` as 3 is present but
  // no text, and `start_workbench_run` given `content` still lacks its `prompt`.
  struct Case {
    const char* command;
    Json args;
    const char* names;
  };
  const Case cases[] = {
      {"send_workbench_message", Json{{"content", "hi"}}, "workbenchId"},
      {"send_workbench_message", Json{{"workbenchId", "w"}, {"content", 3}}, "content"},
      {"send_workbench_message", Json{{"workbenchId", "w"}, {"content", "hi"}, {"model", 1}}, "model"},
      {"start_workbench_run", Json{{"workbenchId", "w"}, {"content", "hi"}}, "prompt"},
      {"approve_workbench_run", Json{{"runId", "r"}}, "decision"},
      {"interrupt_workbench_run", Json{{"runId", 1}}, "runId"},
      {"steer_workbench_run", Json{{"workbenchId", "w"}, {"content", "x"}}, "chatId"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command;
    EXPECT_NE(answer.error().find(c.names), std::string::npos) << answer.error();
    EXPECT_NE(answer.error().find(c.command), std::string::npos) << answer.error();
  }
}

// One Workbench serves the whole test, so each step has to end its run before the next can start
// one.
TEST_F(WorkbenchRunCommands, SendingDeletingTheChatRelinkingAndDeletingEndTheRun) {
  Workbench workbench = linked("repo");
  auto sent = call("send_workbench_message", Json{{"workbenchId", workbench.id}, {"chatId", nullptr}, {"content", "Go"}});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ((*sent)["run"]["status"], "queued");
  EXPECT_EQ((*sent)["chat"]["title"], "New Chat");
  // The metadata is JSON kept as text inside the answer, so it is parsed a second time to reach
  // its `runId`.
  EXPECT_EQ(Json::parse((*sent)["assistantMessage"]["metadata"].get<std::string>())["runId"], (*sent)["run"]["id"]);
  std::string run_id = (*sent)["run"]["id"];
  // The command answers while the run is still queued; the rest happens in the background, hence
  // the wait.
  ASSERT_TRUE(wait_until([&] { return status_of(run_id) == "running"; }));
  // Without a `chatId` the prompt would go to a chat of its own, and the run under way in the
  // first chat blocks it.
  EXPECT_EQ(call("start_workbench_run", Json{{"workbenchId", workbench.id}, {"prompt", "More"}}).error(),
            "Another chat in this Workbench is already running Codex. Wait for it to finish or interrupt it first.");

  // Deleting the chat ends its run first.
  ASSERT_TRUE(call("delete_workbench_chat", Json{{"id", (*sent)["chat"]["id"]}}));
  EXPECT_EQ(load_workbench_run(db.guarded(), run_id).error(), "Query returned no rows");

  // Relinking and deleting the Workbench stop its session and end the run with their reasons.
  struct Case {
    const char* command;
    const char* reason;
  };
  // Relinking keeps the Workbench, so the second round can start a run on the same id. Deleting it
  // has to come last.
  const Case cases[] = {{"relink_workbench", "Run interrupted because the Workbench folder was relinked."},
                        {"delete_workbench", "Run interrupted because the Workbench was deleted."}};
  for (const Case& c : cases) {
    auto run = call("start_workbench_run", Json{{"workbenchId", workbench.id}, {"prompt", "Again"}});
    ASSERT_TRUE(run) << run.error();
    std::string id = (*run)["id"];
    ASSERT_TRUE(wait_until([&] { return status_of(id) == "running"; }));
    // Servers are numbered from 0 in the order they start, so with two started the newest is
    // number 1. The count is taken before the command, so it points at the server of this run.
    int servers = fake.started();
    Json args = {{"id", workbench.id}};
    // The path is the one already linked, so the run is ended even when the folder does not
    // change.
    if (std::string(c.command) == "relink_workbench") args["folderPath"] = (work / "repo").string();
    ASSERT_TRUE(call(c.command, args)) << c.command;
    // The run's row can still be read after `delete_workbench`, unlike after the deletion of its
    // chat.
    EXPECT_EQ(status_of(id), "interrupted");
    EXPECT_EQ(summary_of(id), c.reason);
    // There is no wait here: the server must be gone by the time the command answers.
    EXPECT_FALSE(process_alive(*fake.pid(servers - 1)));
  }
}

// `open_uri_on_main_thread` blocks its caller until the main thread has dealt with the request. It
// therefore runs on a second thread, while the test's own thread plays the main one.
TEST_F(WorkbenchRunCommands, TheSignInAddressIsOpenedOnTheMainThread) {
  auto opened = std::async(std::launch::async, [&] { return detail::open_uri_on_main_thread(host, "https://chatgpt.com/a?b=1&c=2", 10s); });
  // The posted work is run again on each pass, because the other thread may not have posted its
  // request yet on the first.
  ASSERT_TRUE(wait_until([&] {
    host.run_posted();
    return opened.wait_for(0ms) == std::future_status::ready;
  }));
  EXPECT_TRUE(opened.get());
  bool recorded = false;
  for (const auto& call : host.calls_snapshot()) recorded = recorded || call == "open_uri:https://chatgpt.com/a?b=1&c=2";
  EXPECT_TRUE(recorded);
  // A main thread that never takes the request: the command ends with a clear text instead of waiting.
  EXPECT_EQ(detail::open_uri_on_main_thread(host, "https://chatgpt.com/", 50ms).error(), "the desktop did not answer in time");
}
