// The stall watchdog and the approval queue against the fake App Server.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "workbench/runtime/approvals.h"
#include "workbench/runtime/run_start.h"
#include "workbench/runtime/session_server.h"
#include "workbench/runtime/runtime_fixture.h"
#include "workbench/runtime/stall_watchdog.h"
#include "workbench/runtime/step_blocks.h"
#include "workbench/runtime/workbench_session.h"

using namespace std::chrono_literals;

namespace {

Json turn_reply() { return reply({{"turn", {{"id", "turn-1"}}}}); }
Json command(const std::string& status) {
  return {{"id", "cmd-1"}, {"type", "commandExecution"}, {"command", "make"}, {"status", status}};
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(WorkbenchStallWatchdog, NotesThenNoticesThenFailsASilentRunOnce) {
  // A running command whose server keeps writing invisible output for a while, then nothing at all.
  Json turn = Json::array({turn_reply(), started_turn(), notify("item/started", {{"item", command("inProgress")}})});
  for (int i = 0; i < 16; ++i) {
    turn.push_back(Json{{"sleep_ms", 80}});
    turn.push_back(notify("thread/tokenUsage/updated", {{"tokens", i}}));
  }
  Json rules = turn_script(Json::array())["on"];
  rules["turn/start"] = turn;
  RuntimeFixture f(Json{{"instances", Json::array({Json{{"on", rules}}, turn_script(Json::array({completed_turn()}))})}});
  f.app().settings.timings.stall_after = 700ms;
  f.app().settings.timings.silence_limit = 3s;
  f.sign_in();
  Workbench workbench = f.add_workbench();
  std::string run_id = f.run_to_end(workbench, "Build it");

  EXPECT_EQ(f.run_status(run_id), "failed");
  EXPECT_EQ(f.run_summary(run_id), "Codex stopped responding before finishing this turn.");
  auto types = f.run_event_types(run_id);
  EXPECT_EQ(std::count(types.begin(), types.end(), "run.stalled"), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), "run.failed"), 1);

  int notes = 0, stalls = 0;
  for (const Json& event : f.events("workbench-message-stream")) {
    if (event["eventType"] == "step_updated" && event["payload"]["block"].value("note", "") == std::string(still_running_note)) ++notes;
    if (event["eventType"] == "status_updated" && event["payload"].value("stalled", false)) {
      ++stalls;
      EXPECT_EQ(event["payload"]["summary"], "Still working. No new activity yet.");
    }
  }
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(stalls, 1);

  auto log = lines_of(f.work / "logs" / "workbench-stalls.log");
  ASSERT_EQ(log.size(), 1u);
  Json record = Json::parse(log[0]);
  EXPECT_EQ(record["runId"], run_id);
  EXPECT_EQ(record["threadId"], "thr-1");
  EXPECT_EQ(record["turnId"], "turn-1");
  EXPECT_EQ(record["lastActiveItemId"], "cmd-1");
  EXPECT_EQ(record["pendingApprovalCount"], 0);
  // The server's lines as compact JSON with sorted keys, the newest last; the progress time as RFC 3339.
  ASSERT_FALSE(record["stdoutNotifications"].empty());
  EXPECT_EQ(record["stdoutNotifications"].back(),
            R"({"method":"thread/tokenUsage/updated","params":{"tokens":15}})");
  EXPECT_TRUE(std::regex_match(record["lastVisibleProgressAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")));

  // The stalled server was stopped, so the agent changed nothing after the run's diff; the next run
  // gets a new one.
  EXPECT_TRUE(wait_until([&] { return !process_alive(*f.fake().pid(0)); }));
  EXPECT_EQ(f.run_status(f.run_to_end(workbench, "Again")), "completed");
  EXPECT_EQ(f.fake().started(), 2);
}

TEST(WorkbenchStallWatchdog, StallLogEntriesAreCappedAndTheFileIsBounded) {
  TempDir dir;
  SortedJson record = {{"stdoutNotifications", SortedJson::array({std::string(100, 'x')})}};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(append_stall_record(dir.path(), record, 150));
  // The third write found the file past its limit and moved it aside.
  EXPECT_EQ(lines_of(dir / "workbench-stalls.log").size(), 1u);
  EXPECT_EQ(lines_of(dir / "workbench-stalls.log.1").size(), 2u);
  // Output kept for the log is cut at 4096 bytes and marked.
  std::string entry = tail_entry(std::string(5000, 'y'));
  EXPECT_EQ(entry, std::string(4096, 'y') + "…[truncated]");
  EXPECT_EQ(tail_entry("short"), "short");
  // A line of standard output is kept as read and written only for the record, as it would have been at once.
  const std::string long_text(9000, 'z');
  const std::pair<StdoutTailLine, std::string> lines[] = {
      {{R"( {"b": [1, 2.50, "\u00e9"], "a": null} )", true, false}, "{\"a\":null,\"b\":[1,2.5,\"\xc3\xa9\"]}"},
      {{"not json", true, false}, R"({"text":"not json","type":"output"})"},
      {{"{\"a\":1}", false, false}, R"({"text":"{\"a\":1}","type":"output"})"},
      {{"{\"t\":\"" + long_text + "\"}", true, false}, ("{\"t\":\"" + long_text).substr(0, 4096) + "…[truncated]"},
      {{"already written", true, true}, "already written"}};
  for (const auto& [line, text] : lines) EXPECT_EQ(stdout_tail_text(line), text) << line.text.substr(0, 40);
  EXPECT_FALSE(append_stall_record(dir / "workbench-stalls.log" / "sub", record, 150));
}

TEST(WorkbenchApprovals, QueuedForTheUserAnsweredAtOnceWhenOpenDeclinedWhenCleared) {
  Json ask = Json{{"request", "item/commandExecution/requestApproval"},
                  {"id", 41},
                  {"params", {{"itemId", "cmd-1"}, {"command", "rm -rf build"}, {"cwd", "/w"}, {"reason", "cleanup"}}}};
  Json ask_files = Json{{"request", "item/fileChange/requestApproval"}, {"id", "fc-req"}, {"params", {{"itemId", "fc-1"}}}};
  Json rules = turn_script(Json::array())["on"];
  rules["turn/start"] = Json::array({turn_reply(), started_turn(), ask, ask_files});
  Json script = {{"on", rules}, {"responses", {{"41", Json::array({completed_turn()})}}}};
  RuntimeFixture f(script);
  f.sign_in();
  Workbench workbench = f.add_workbench();

  // Access mode "default": both wait for the user.
  auto started = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "Clean", .access_mode = "default"});
  ASSERT_TRUE(started);
  auto session = f.session_of(workbench);
  ASSERT_TRUE(wait_until([&] { return session = f.session_of(workbench), session && pending_approvals(*session)->size() == 2; }));
  // The stored state and the announcement follow the queueing.
  Json queue_event;
  auto announced = [&] {
    for (const Json& event : f.events("workbench-message-stream"))
      if (event["eventType"] == "approval_queue_updated") queue_event = event["payload"];
    return queue_event.is_object() && queue_event["approvals"].size() == 2;
  };
  ASSERT_TRUE(wait_until(announced)) << queue_event.dump();
  EXPECT_TRUE(wait_until([&] { return f.run_summary(started->run.id) == "2 approvals waiting."; })) << f.run_summary(started->run.id);
  EXPECT_EQ(f.run_status(started->run.id), "awaiting_approval");
  EXPECT_EQ(queue_event["approvals"][0]["summary"], "Codex is requesting approval to run: rm -rf build");
  EXPECT_EQ(queue_event["approvals"][0]["approvalId"], "cmd-1");
  EXPECT_EQ(queue_event["status"], "awaiting_approval");

  // The user accepts the command; the turn then completes and the file approval still queued is declined.
  auto oldest = take_oldest_approval(*session, started->run.id);
  ASSERT_TRUE(oldest) << oldest.error();
  EXPECT_EQ(oldest->remaining.size(), 1u);
  ASSERT_TRUE(send_approval_decision(*session, oldest->approval, "approve"));
  ASSERT_TRUE(f.wait_run_final(started->run.id));
  EXPECT_EQ(f.run_status(started->run.id), "completed");
  ASSERT_TRUE(wait_until([&] { return f.fake().received(0).find(R"("id":"fc-req")") != std::string::npos; }));
  std::string received = f.fake().received(0);
  EXPECT_NE(received.find(R"({"id":41,"result":{"decision":"accept"}})"), std::string::npos) << received;
  EXPECT_NE(received.find(R"({"id":"fc-req","result":{"decision":"decline"}})"), std::string::npos) << received;

  // Access mode "open": answered at once, nothing queued or recorded.
  std::string open_run = f.run_to_end(workbench, "Clean again", "open");
  EXPECT_EQ(f.run_status(open_run), "completed");
  auto types = f.run_event_types(open_run);
  EXPECT_EQ(std::count(types.begin(), types.end(), "approval.requested"), 0);
  auto turns = f.fake().requests(0, "turn/start");
  EXPECT_EQ(turns.back()["params"]["approvalPolicy"], "never");
}
