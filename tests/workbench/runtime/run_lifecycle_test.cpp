// Whole runs against the fake App Server: streaming, steps, the end of a run and its changes.
#include <gtest/gtest.h>

#include "workbench/runtime/run_start.h"
#include "workbench/runtime/runtime_fixture.h"
#include "workbench/runtime/workbench_session.h"

using namespace std::chrono_literals;

namespace {

// The fixed id "cmd-1" ties the start, the output and the end of the command to one item, and so
// to one block of the message.
Json command_item(const std::string& status) {
  return {{"id", "cmd-1"}, {"type", "commandExecution"}, {"command", "ls"}, {"cwd", "/w"}, {"status", status}};
}

// The script of one turn: text in two pieces, a command with output, a file change, and more text.
// The write_file step stands between the start and the end of the fileChange item, so the file
// appears on disk while that item is open. The other steps are notifications.
Json editing_turn() {
  return Json::array({
      notify("item/agentMessage/delta", {{"delta", "Hel"}}),
      notify("item/agentMessage/delta", {{"delta", "lo"}}),
      notify("item/started", {{"item", command_item("inProgress")}}),
      notify("item/commandExecution/outputDelta", {{"itemId", "cmd-1"}, {"delta", "a.txt\n"}}),
      notify("item/completed", {{"item", command_item("completed")}}),
      notify("item/started", {{"item", {{"id", "fc-1"}, {"type", "fileChange"}, {"changes", Json::array({{{"path", "notes.txt"}}})}}}}),
      Json{{"write_file", {{"path", "notes.txt"}, {"text", "written by the agent\n"}}}},
      notify("item/completed", {{"item", {{"id", "fc-1"}, {"type", "fileChange"}, {"status", "completed"},
                                          {"changes", Json::array({{{"path", "notes.txt"}}})}}}}),
      notify("item/agentMessage/delta", {{"delta", " done"}}),
      notify("turn/completed", {{"turn", {{"id", "turn-1"}, {"status", "completed"}}}}),
  });
}

}  // namespace

TEST(WorkbenchRun, StreamsStepsAndRecordsTheChangedFiles) {
  RuntimeFixture f(turn_script(editing_turn()));
  f.sign_in();
  Workbench workbench = f.add_workbench();
  auto started = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "Add notes"});
  ASSERT_TRUE(started) << started.error();
  // The call returns a snapshot taken before the work is done, so the status here is still
  // "queued" while the run goes on. Later checks read the status from the fixture instead.
  EXPECT_EQ(started->run.status, "queued");
  EXPECT_EQ(f.message_metadata(started->assistant_message.id)["runId"], started->run.id);
  ASSERT_TRUE(f.wait_run_final(started->run.id));

  const std::string& run_id = started->run.id;
  EXPECT_EQ(f.run_status(run_id), "completed");
  // The fake server's script is fixed, so the whole list can be compared. The command leaves no
  // run event; only the file change does.
  EXPECT_EQ(f.run_event_types(run_id),
            (std::vector<std::string>{"run.queued", "session.started", "fileChange.started", "fileChange.completed",
                                      "run.completed", "files.changed"}));

  // Stream events of the message arrive numbered 1, 2, ... with no gap and end in run_finished.
  std::vector<Json> stream = f.events("workbench-message-stream");
  // back() on an empty vector is undefined, so the test stops here if nothing arrived.
  ASSERT_FALSE(stream.empty());
  for (size_t i = 0; i < stream.size(); ++i) EXPECT_EQ(stream[i]["seq"], i + 1) << stream[i].dump();
  EXPECT_EQ(stream.back()["eventType"], "run_finished");
  EXPECT_EQ(stream.back()["payload"]["status"], "completed");
  std::string text;
  for (const Json& event : stream)
    if (event["eventType"] == "text_delta") text += event["payload"]["delta"].get<std::string>();
  // The deltas join in order: "Hel" + "lo" + " done".
  EXPECT_EQ(text, "Hello done");

  Json metadata = f.message_metadata(started->assistant_message.id);
  EXPECT_EQ(f.message_content(started->assistant_message.id), "Hello done");
  EXPECT_EQ(metadata["status"], "completed");
  EXPECT_EQ(metadata["sessionId"], "thr-1");
  // The final run_finished event is not counted in the stored message, so streamSeq is one less
  // than the last seq.
  EXPECT_EQ(metadata["streamSeq"], stream.size() - 1);
  // Neighbouring deltas merge into one text block, but an item between them starts a new one. The
  // turn gives "Hello", the command, the file change and " done", which makes four.
  ASSERT_EQ(metadata["blocks"].size(), 4u) << metadata.dump();
  EXPECT_EQ(metadata["blocks"][0], Json({{"text", "Hello"}, {"type", "text"}}));
  EXPECT_EQ(metadata["blocks"][1]["status"], "completed");
  EXPECT_EQ(metadata["blocks"][1]["outputPreview"], "a.txt\n");
  EXPECT_EQ(metadata["blocks"][2]["paths"], Json::array({"notes.txt"}));
  // Every item of the script has ended, so no tool may be left as active.
  EXPECT_FALSE(metadata.contains("activeTools"));

  std::vector<Json> files = f.events("workbench-file-updated");
  // The path is named both when the item starts and when it completes, yet the file is announced
  // once.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["relativePath"], "notes.txt");
  EXPECT_EQ(files[0]["source"], "agent-run");

  // The next run of the chat reuses the Codex thread on the same server.
  std::string second = f.run_to_end(workbench, "Again");
  EXPECT_EQ(f.run_status(second), "completed");
  // One server start and one thread/start for two turn/start requests show that the second run
  // opened nothing new.
  EXPECT_EQ(f.fake().started(), 1);
  EXPECT_EQ(f.fake().requests(0, "thread/start").size(), 1u);
  auto turns = f.fake().requests(0, "turn/start");
  ASSERT_EQ(turns.size(), 2u);
  // The live thread already knows the chat, so the first input holds the bare prompt with no
  // transcript before it.
  EXPECT_EQ(turns[1]["params"]["input"][0]["text"], "Again");
  // No access mode was passed for this run, and the default asks for approval under the
  // "untrusted" policy.
  EXPECT_EQ(turns[1]["params"]["approvalPolicy"], "untrusted");
}

TEST(WorkbenchRun, LateWorkOfAnEndedTurnThatNamesNoTurnStaysOutOfTheNextRun) {
  // The item carries no turn id, so it can only be judged by when it arrives.
  Json late_item = {{"id", "late-1"}, {"type", "commandExecution"}, {"command", "ls"}, {"status", "inProgress"}};
  Json first = Json::array({reply({{"turn", {{"id", "turn-1"}}}}), started_turn(),
                            notify("item/agentMessage/delta", {{"delta", "one"}}), completed_turn()});
  // What the server still had of the first turn comes before the second turn is announced.
  Json second = Json::array({reply({{"turn", {{"id", "turn-2"}}}}),
                             notify("item/agentMessage/delta", {{"delta", "stale"}}),
                             notify("item/started", {{"item", late_item}}),
                             notify("item/reasoning/textDelta", {{"delta", "old thought"}}),
                             notify("turn/started", {{"turn", {{"id", "turn-2"}}}}),
                             notify("item/agentMessage/delta", {{"delta", "two"}}),
                             notify("turn/completed", {{"turn", {{"id", "turn-2"}, {"status", "completed"}}}})});
  // The keys "turn/start#1" and "turn/start#2" give the first and second turn their own scripts.
  RuntimeFixture f(turn_script(Json::array(), {{"turn/start#1", first}, {"turn/start#2", second}}));
  f.sign_in();
  Workbench workbench = f.add_workbench();
  std::vector<std::string> messages;
  for (const char* prompt : {"First", "Second"}) {
    auto started = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = prompt});
    ASSERT_TRUE(started) << started.error();
    // The first run must be final before the second begins, or its turn would not yet be an ended
    // one.
    ASSERT_TRUE(f.wait_run_final(started->run.id));
    EXPECT_EQ(f.run_status(started->run.id), "completed");
    messages.push_back(started->assistant_message.id);
  }
  EXPECT_EQ(f.message_content(messages[0]), "one");
  // The reply to turn/start already names turn-2, but only turn/started lets unnamed work in.
  // "stale" comes between the two and is dropped, while "two" comes after and is kept.
  EXPECT_EQ(f.message_content(messages[1]), "two");
  // Comparing all blocks also proves that the late command and the old reasoning left nothing
  // behind.
  EXPECT_EQ(f.message_metadata(messages[1])["blocks"], Json::array({Json{{"text", "two"}, {"type", "text"}}}));
}
