// What a misbehaving App Server does to a run, one case a row: it ends as it should, with the right
// text, on the expected number of servers, and nothing is left running.
#include <gtest/gtest.h>

#include "workbench/runtime/run_start.h"
#include "workbench/runtime/runtime_fixture.h"
#include "workbench/runtime/session_stop.h"
#include "workbench/runtime/workbench_session.h"

using namespace std::chrono_literals;

namespace {

Json script_with(const Json& on) {
  // Starts from a server that completes its turn. Each rule in on then replaces the whole rule of
  // that name, so a new turn/start must bring its own reply and its own turn/started.
  Json rules = turn_script(Json::array({completed_turn()}))["on"];
  for (auto it = on.begin(); it != on.end(); ++it) rules[it.key()] = it.value();
  return {{"on", rules}};
}

}  // namespace

TEST(WorkbenchServerFaults, EachFaultEndsTheRunAsItShould) {
  struct Case {
    const char* name;
    Json script;
    std::string status;
    std::string summary;
    // Counts each server started during the run. A silent thread/start or turn/start leads to a
    // second server, while a silent initialize fails on the first.
    int servers;
    // Zero for the runs that complete, since their server stays up for the next run.
    int stopped;  // the first servers, which the run's end must have stopped
  };
  // An empty list of actions: the request arrives and gets no reply.
  const Json silent = Json::array();
  // The crash row scripts two servers, the second a good one for the run that follows. Whether an
  // error notification ends the run depends on willRetry: false or absent fails it with the
  // message, nested or not, while true lets the turn go on to completion. Broken output lines and
  // text on stderr do not end a run.
  std::vector<Case> cases = {
      {"crash mid-run",
       Json{{"instances", Json::array({script_with({{"turn/start", Json::array({reply({{"turn", {{"id", "turn-1"}}}}), started_turn(),
                                                                                Json{{"grandchild", {{"ignore_term", true}}}},
                                                                                Json{{"crash", true}}})}}),
                                       turn_script(Json::array({completed_turn()}))})}},
       "failed", "Codex session exited unexpectedly.", 1, 1},
      {"no answer to initialize", script_with({{"initialize", silent}}), "failed",
       "Timed out waiting for Codex App Server response: initialize", 1, 1},
      {"no answer to thread/start", script_with({{"thread/start", silent}}), "failed",
       "Timed out waiting for Codex App Server response: thread/start", 2, 1},
      {"no answer to turn/start", script_with({{"turn/start", silent}}), "failed",
       "Timed out waiting for Codex App Server response: turn/start", 2, 1},
      {"error notification, its text nested", script_with({{"turn/start", Json::array({reply({{"turn", {{"id", "turn-1"}}}}), started_turn(),
                                                                      notify("error", {{"error", {{"message", "Quota exceeded"}}}, {"willRetry", false}})})}}),
       "failed", "Quota exceeded", 1, 1},
      {"error notification", script_with({{"turn/start", Json::array({reply({{"turn", {{"id", "turn-1"}}}}), started_turn(),
                                                                      notify("error", {{"message", "Model overloaded"}})})}}),
       "failed", "Model overloaded", 1, 1},
      {"error the server retries",
       script_with({{"turn/start", Json::array({reply({{"turn", {{"id", "turn-1"}}}}), started_turn(),
                                                notify("error", {{"error", {{"message", "retrying"}}}, {"willRetry", true}}),
                                                completed_turn()})}}),
       "completed", "Codex run completed.", 1, 0},
      {"malformed lines", script_with({{"turn/start", Json::array({reply({{"turn", {{"id", "turn-1"}}}}), started_turn(),
                                                                   Json{{"line", "not json {"}}, Json{{"stdout_hex", "66fffe0a"}},
                                                                   Json{{"stderr", "a warning"}},
                                                                   notify("item/agentMessage/delta", {{"delta", "still here"}}),
                                                                   completed_turn()})}}),
       "completed", "Codex run completed.", 1, 0},
      {"unknown server request",
       script_with({{"turn/start", Json::array({reply({{"turn", {{"id", "turn-1"}}}}), started_turn(),
                                                Json{{"request", "item/tool/requestUserInput"}, {"id", 7}, {"params", Json::object()}},
                                                Json{{"request", "item/tool/call"}, {"id", "call-1"}, {"params", Json::object()}},
                                                completed_turn()})}}),
       "completed", "Codex run completed.", 1, 0},
      {"output ends while turn/start waits", script_with({{"turn/start", Json::array({Json{{"exit", 3}}})}}), "failed",
       "Codex session exited unexpectedly.", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeFixture f(c.script);
    // Four seconds keeps the silent rows short: even two time-outs in a row stay within the 20 s
    // that run_to_end waits. The row whose output ends gets 30 s instead, so a finish within 10 s
    // cannot come from the time-out.
    f.app().settings.timings.request_timeout = std::string(c.name) == "output ends while turn/start waits" ? 30s : 4s;
    // A turn start that waits is the request's to end, not the stall watchdog's.
    f.app().settings.timings.silence_limit = 60s;
    f.sign_in();
    Workbench workbench = f.add_workbench();
    auto began = std::chrono::steady_clock::now();
    std::string run_id = f.run_to_end(workbench, "Do it");
    EXPECT_EQ(f.run_status(run_id), c.status);
    EXPECT_EQ(f.run_summary(run_id), c.summary);
    EXPECT_EQ(f.fake().started(), c.servers);
    if (std::string(c.name) == "output ends while turn/start waits") {
      EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);  // woken, not timed out
    }
    if (std::string(c.name) == "unknown server request") {
      // The answers may reach the server after the turn's end has been handled.
      auto answered = [&](const std::string& text) {
        return wait_until([&] { return f.fake().received(0).find(text) != std::string::npos; });
      };
      // The refusal uses JSON-RPC's code for an unknown method and repeats the numeric id, so the
      // server is not left waiting.
      EXPECT_TRUE(answered(R"({"error":{"code":-32601,"message":"Method not supported: item/tool/requestUserInput"},"id":7})"))
          << f.fake().received(0);
      EXPECT_TRUE(answered(R"("id":"call-1")"));
      auto types = f.run_event_types(run_id);
      // A request the runtime does not support must not turn into an approval for the user.
      EXPECT_EQ(std::count(types.begin(), types.end(), "approval.requested"), 0);
    }
    if (std::string(c.name) == "malformed lines") {
      // The last streamed message carries the final status, so the bad lines did not stop the
      // stream early.
      EXPECT_EQ(f.events("workbench-message-stream").back()["payload"]["status"], "completed");
    }
    // Servers that ended the run are gone, their group with them; a failed handshake leaves none.
    for (int n = 0; n < c.stopped; ++n)
      EXPECT_TRUE(wait_until([&] { return !process_alive(*f.fake().pid(n)); })) << "server " << n;
    // Just the crash row starts a grandchild; in the others there is no pid to check.
    if (auto grandchild = f.fake().grandchild_pid(0)) {
      EXPECT_TRUE(wait_until([&] { return !process_alive(*grandchild); }));
    }
    if (std::string(c.name) == "crash mid-run") {
      // The same Workbench must be usable after the crash: the next run gets a new server, the
      // second script, and completes.
      std::string next = f.run_to_end(workbench, "Again");
      EXPECT_EQ(f.run_status(next), "completed");
      EXPECT_EQ(f.fake().started(), 2);
    }
  }
}

TEST(WorkbenchServerFaults, StoppingASessionEndsAGrandchildThatIgnoresTerm) {
  // The turn starts but has no completing action, so the run is still going when the session is
  // stopped.
  Json script = turn_script(Json::array({Json{{"grandchild", {{"ignore_term", true}}}}}));
  RuntimeFixture f(script);
  f.sign_in();
  Workbench workbench = f.add_workbench();
  auto started = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "Work"});
  ASSERT_TRUE(started);
  // Both waits are needed before the stop: without them it could come before the grandchild exists
  // or before the run is marked running, and the checks below would prove little.
  ASSERT_TRUE(wait_until([&] { return f.fake().grandchild_pid(0).has_value(); }));
  pid_t grandchild = *f.fake().grandchild_pid(0);
  ASSERT_TRUE(wait_until([&] { return f.run_status(started->run.id) == "running"; }));
  ASSERT_TRUE(stop_workspace_session(f.app(), workbench.id, "Run interrupted because the Workbench was deleted."));
  // Checked without waiting, so the stop must not return before the whole process group is gone,
  // even a member that ignores SIGTERM.
  EXPECT_FALSE(process_alive(grandchild));
  EXPECT_FALSE(process_alive(*f.fake().pid(0)));
  EXPECT_EQ(f.run_status(started->run.id), "interrupted");
  // The reason given to the stop is stored unchanged as the run's summary.
  EXPECT_EQ(f.run_summary(started->run.id), "Run interrupted because the Workbench was deleted.");
  EXPECT_EQ(f.session_of(workbench), nullptr);
  // A stopped server is not taken for one that crashed.
  auto types = f.run_event_types(started->run.id);
  EXPECT_EQ(std::count(types.begin(), types.end(), "run.failed"), 0);
}

TEST(WorkbenchServerFaults, TheIdleReaperStopsAServerWithoutRuns) {
  RuntimeFixture f(turn_script(Json::array({completed_turn()})));
  // Set before the first run, so the server is under the short limit from its start; the reaper
  // looks every 50 ms.
  f.app().settings.timings.idle_limit = 300ms;
  f.sign_in();
  Workbench workbench = f.add_workbench();
  std::string run_id = f.run_to_end(workbench, "Quick");
  EXPECT_EQ(f.run_status(run_id), "completed");
  // The session's removal and the end of its process are awaited separately, as one may be seen
  // before the other.
  EXPECT_TRUE(wait_until([&] { return f.session_of(workbench) == nullptr; }, 5s));
  EXPECT_TRUE(wait_until([&] { return !process_alive(*f.fake().pid(0)); }, 5s));
}
