/*
 * Plays tool calls from a scripted server and checks how they reach the host and how their answers
 * get back. The calls of a chat form a queue: one is shown as an event, and the next only when the
 * first has its answer line, while other server messages go on being read. A call is settled once,
 * by a response, an interrupt or the time limit, and a later response is refused. The scripts hang
 * the end of the turn on the last answer, so waiting for turn_completed means that the server has
 * received it.
 */
#include "workmate/codex/tool_bridge.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "codex_fixture.h"

namespace {

using ToolBridge = CodexTest;

Json tool_call(const char* tool) { return Json{{"callId", "c1"}, {"tool", tool}, {"arguments", {{"x", 1}}}}; }

// The lines the server received that answer the request with this id.
std::vector<std::string> answers_to(const std::vector<Json>& messages, const Json& id) {
  // Requests and notifications have no result and are left out. The id is compared as JSON, so the
  // number 12 does not match the text 12.
  std::vector<std::string> out;
  for (const Json& message : messages)
    if (message.is_object() && message.contains("result") && message["id"] == id) out.push_back(json_dump(message));
  return out;
}

TEST_F(ToolBridge, CallsAreAnsweredOnceEachInOrderWhileTheReaderGoesOn) {
  // The second group is played when the answer with that id arrives: answering 12 brings one more
  // delta, answering t-2 ends the turn.
  use_script(codex_script(
      {{"turn/start", Json::array({reply({{"turn", {{"id", "tu1"}}}}), server_request("item/tool/call", 12, tool_call("canvas_read")),
                                   notify("item/agentMessage/delta", {{"delta", "while waiting"}}),
                                   server_request("item/tool/call", "t-2")})}},
      {{"12", Json::array({notify("item/agentMessage/delta", {{"delta", "after 12"}})})},
       {"t-2", Json::array({notify("turn/completed", turn_of("tu1", "completed"))})}}));
  ASSERT_TRUE(start(turn()));

  // Replies and notifications are read while the first call waits; the second waits its turn.
  ASSERT_TRUE(wait_codex_event("text_delta", Json{{"delta", "while waiting"}}));
  // Only call 12 is shown, even if t-2 has already come in. Its number id reaches the front end as
  // the text 12.
  ASSERT_TRUE(wait_until([&] { return !tool_call_events().empty(); }));
  EXPECT_EQ(tool_call_events(), std::vector<Json>{Json::parse(
                                    R"({"chatId":"chat-1","requestId":"12","params":{"callId":"c1","tool":"canvas_read","arguments":{"x":1}}})")});

  ASSERT_TRUE(respond_workmate_codex_tool_call(state_, "chat-1", "12", {"result text", true}));
  EXPECT_EQ(respond_workmate_codex_tool_call(state_, "chat-1", "12", {"again", true}).error(),
            "No pending Codex tool call matched this response.");
  ASSERT_TRUE(wait_until([&] { return tool_call_events().size() == 2; }));
  // The script gave this request no params; they are shown as null rather than left out.
  EXPECT_EQ(tool_call_events()[1], Json::parse(R"({"chatId":"chat-1","requestId":"t-2","params":null})"));
  ASSERT_TRUE(respond_workmate_codex_tool_call(state_, "chat-1", "t-2", {"", false}));
  ASSERT_TRUE(wait_codex_event("turn_completed"));
  ASSERT_TRUE(wait_codex_event("text_delta", Json{{"delta", "after 12"}}));

  auto received = fake_->received_messages(0);
  // The answer carries the id as the server sent it, the number 12, though the response named it
  // as text. A list of one shows that the refused second response was not written.
  EXPECT_EQ(answers_to(received, 12),
            std::vector<std::string>{
                R"({"id":12,"result":{"contentItems":[{"text":"result text","type":"inputText"}],"success":true}})"});
  EXPECT_EQ(answers_to(received, "t-2"),
            std::vector<std::string>{R"({"id":"t-2","result":{"contentItems":[{"text":"","type":"inputText"}],"success":false}})"});
  EXPECT_EQ(respond_workmate_codex_tool_call(state_, "chat-9", "12", {"x", true}).error(),
            "No active Codex session for this Workmate chat.");
}

// An answer given while another writer holds the server's input is handed over at once (the main thread
// never waits) and written later, once, before the next call is shown.
TEST_F(ToolBridge, AnAnswerThatCannotBeWrittenAtOnceIsWrittenLaterAndStillInOrder) {
  use_script(codex_script(
      {{"turn/start", Json::array({reply({{"turn", {{"id", "tu1"}}}}), server_request("item/tool/call", 1, tool_call("a")),
                                   server_request("item/tool/call", 2, tool_call("b"))})}},
      {{"2", Json::array({notify("turn/completed", turn_of("tu1", "completed"))})}}));
  ASSERT_TRUE(start(turn()));
  ASSERT_TRUE(wait_until([&] { return tool_call_events().size() == 1; }));
  std::future<Status> answered;  // outlives the writer lock, so a respond that waits for it cannot hang the test
  {
    // Holding this lock keeps any answer line from being written until the block ends.
    auto writer = session()->stdin_fd.lock();
    ASSERT_TRUE(writer);
    answered = std::async(std::launch::async,
                          [&] { return respond_workmate_codex_tool_call(state_, "chat-1", "1", {"first", true}); });
    bool returned = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the answer waited for the writer";
    // A response still blocked here is not asked for its result: get() would wait for it while
    // this thread holds the lock it needs.
    if (returned) {
      EXPECT_TRUE(answered.get());
      // Handing the answer over already settles the call, although its line is not written yet.
      EXPECT_EQ(respond_workmate_codex_tool_call(state_, "chat-1", "1", {"again", true}).error(),
                "No pending Codex tool call matched this response.");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(tool_call_events().size(), 1u);  // the next call waits for the answer line
    }
  }
  // The lock is free again, so the first answer goes out and call 2 follows.
  ASSERT_TRUE(wait_until([&] { return tool_call_events().size() == 2; }));
  ASSERT_TRUE(respond_workmate_codex_tool_call(state_, "chat-1", "2", {"second", true}));
  ASSERT_TRUE(wait_codex_event("turn_completed"));
  auto received = fake_->received_messages(0);
  EXPECT_EQ(answers_to(received, 1),
            std::vector<std::string>{R"({"id":1,"result":{"contentItems":[{"text":"first","type":"inputText"}],"success":true}})"});
  EXPECT_EQ(answers_to(received, 2).size(), 1u);
}

TEST_F(ToolBridge, AnInterruptCancelsTheWaitingCallAndThoseBehindIt) {
  // The turn ends only on the answer to call 8, the one never shown, so the wait for
  // turn_completed would fail if the interrupt cancelled only the call on show.
  use_script(codex_script(
      {{"turn/start", Json::array({reply({{"turn", {{"id", "tu1"}}}}), server_request("item/tool/call", 7, tool_call("a")),
                                   server_request("item/tool/call", 8, tool_call("b"))})},
       {"turn/interrupt", Json::array({reply(Json::object())})}},
      {{"8", Json::array({notify("turn/completed", turn_of("tu1", "interrupted"))})}}));
  ASSERT_TRUE(start(turn()));
  ASSERT_TRUE(wait_until([&] { return tool_call_events().size() == 1; }));

  ASSERT_TRUE(interrupt_workmate_turn(state_, "chat-1"));
  ASSERT_TRUE(wait_codex_event("turn_completed", Json{{"status", "interrupted"}}));
  auto received = fake_->received_messages(0);
  const std::string cancelled = R"({"contentItems":[{"text":"Cancelled by user.","type":"inputText"}],"success":false})";
  EXPECT_EQ(answers_to(received, 7), std::vector<std::string>{R"({"id":7,"result":)" + cancelled + "}"});
  EXPECT_EQ(answers_to(received, 8), std::vector<std::string>{R"({"id":8,"result":)" + cancelled + "}"});
  EXPECT_EQ(tool_call_events().size(), 1u);  // the queued call was never shown
  EXPECT_EQ(respond_workmate_codex_tool_call(state_, "chat-1", "7", {"late", true}).error(),
            "No pending Codex tool call matched this response.");
  // Read without waiting after the event, so the mark has to be cleared by the time turn_completed
  // is sent.
  EXPECT_FALSE(session()->turn.lock().value()->id);
}

TEST_F(ToolBridge, AnUnansweredCallTimesOut) {
  // Set before start, so that the session is made with the short limit.
  limits_.tool_call_timeout = std::chrono::milliseconds(200);
  use_script(codex_script({{"turn/start", Json::array({reply({{"turn", {{"id", "tu1"}}}}),
                                                       server_request("item/tool/call", "slow", tool_call("a"))})}},
                          {{"slow", Json::array({notify("turn/completed", turn_of("tu1"))})}}));
  ASSERT_TRUE(start(turn()));
  // Nobody responds; only the answer written at the time limit makes the script end the turn.
  ASSERT_TRUE(wait_codex_event("turn_completed"));
  EXPECT_EQ(answers_to(fake_->received_messages(0), "slow"),
            std::vector<std::string>{
                R"({"id":"slow","result":{"contentItems":[{"text":"Tool response timed out.","type":"inputText"}],"success":false}})"});
  EXPECT_EQ(respond_workmate_codex_tool_call(state_, "chat-1", "slow", {"late", true}).error(),
            "No pending Codex tool call matched this response.");
}

}  // namespace
