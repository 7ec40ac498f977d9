/*
 * Runs whole turns against a scripted server and compares the lines the client writes, the errors
 * it returns and the events it sends. The first turn of a chat starts a server in a folder of its
 * own and sends initialize, initialized, thread/start and turn/start in that order; later turns
 * send turn/start on the same thread. A second start is refused while a turn is starting or
 * running. A server that has ended is replaced at the next turn, with request ids and event
 * numbers counting from 1 again. The last test needs no server and reads tool specs.
 */
#include "workmate/codex/workmate_turn.h"

#include <gtest/gtest.h>

#include "codex_fixture.h"

namespace {

namespace fs = std::filesystem;

// Compared byte for byte, so the key order counts. The number in the id grows with each request of
// a session: initialize is 1, thread/start 2, turn/start 3.
constexpr const char* initialize_line =
    R"({"id":"workmate-1","method":"initialize","params":{"capabilities":{"experimentalApi":true},"clientInfo":{"name":"Elvora Workmate","title":"Elvora Workmate","version":"1.0.0"}}})";
// A notification has no id and uses no number, which is why thread/start is still workmate-2.
constexpr const char* initialized_line = R"({"method":"initialized","params":{}})";

using WorkmateTurn = CodexTest;

TEST_F(WorkmateTurn, TheFirstLinesCarrySortedKeysAndTheDefaults) {
  use_script(codex_script());
  WorkmateTurnRequest request = turn();
  // Keys are out of order here, also in objects inside an array. The second item has no type and
  // must still pass through with nothing but its keys sorted.
  request.input = Json::parse(R"([{"type":"text","text":"hi","text_elements":[]},{"z":{"b":1,"a":[{"d":0,"c":1}]}}])");
  // Only keys are sorted: the tools stay in the order given, b_tool before a_tool.
  request.tools = {{"b_tool", "first", Json::parse(R"({"type":"object","properties":{"z":{},"a":{}}})")},
                   {"a_tool", "second", Json::object()}};
  ASSERT_TRUE(start(request));

  // The server runs in an empty folder of its own under the data folder, never the program's folder.
  std::string folder = fake_->cwd(0);
  EXPECT_TRUE(folder.starts_with((paths::app_local_data_dir() / "workmate-codex").string())) << folder;
  EXPECT_TRUE(fs::is_directory(folder) && fs::is_empty(folder));
  EXPECT_NE(fs::path(folder), fs::current_path());

  std::vector<std::string> lines = lines_of(fake_->received(0));
  ASSERT_EQ(lines.size(), 4u) << fake_->received(0);
  EXPECT_EQ(lines[0], initialize_line);
  EXPECT_EQ(lines[1], initialized_line);
  EXPECT_EQ(lines[2],
            R"({"id":"workmate-2","method":"thread/start","params":{"approvalPolicy":"untrusted","config":{"model_reasoning_effort":"medium"},"cwd":")" +
                folder +
                R"(","dynamicTools":[{"description":"first","inputSchema":{"properties":{"a":{},"z":{}},"type":"object"},"name":"b_tool"},{"description":"second","inputSchema":{},"name":"a_tool"}],"ephemeral":true,"model":"gpt-5.5","personality":"pragmatic","sandbox":"read-only","serviceTier":null}})");
  EXPECT_EQ(lines[3],
            R"({"id":"workmate-3","method":"turn/start","params":{"approvalPolicy":"untrusted","cwd":")" + folder +
                R"(","effort":"medium","input":[{"text":"hi","text_elements":[],"type":"text"},{"z":{"a":[{"c":1,"d":0}],"b":1}}],"model":"gpt-5.5","serviceTier":null,"summary":"auto","threadId":"th1"}})");

  ASSERT_TRUE(wait_codex_event("thread_started"));
  // An event keeps chatId, eventType, seq and payload in this order; its keys are not sorted as
  // those of the lines to the server are.
  EXPECT_EQ(json_dump(codex_events()[0]), R"({"chatId":"chat-1","eventType":"thread_started","seq":1,"payload":{"threadId":"th1"}})");
}

TEST_F(WorkmateTurn, TheTierIsCheckedBeforeAnyServerStartsAndGivenTextsAreSentAsTheyAre) {
  use_script(codex_script());
  // The tier has to match exactly: another case, an empty text or a leading space is refused, and
  // the error repeats the text as it was given.
  for (const char* tier : {"Fast", "", " fast"}) {
    WorkmateTurnRequest request = turn();
    request.service_tier = tier;
    EXPECT_EQ(start(request).error(), std::string("Unsupported Codex service tier: ") + tier);
  }
  EXPECT_EQ(fake_->started(), 0);

  WorkmateTurnRequest request = turn();
  request.service_tier = "fast";
  request.model = "";
  request.reasoning_effort = "high";
  ASSERT_TRUE(start(request));
  Json thread = fake_->requests(0, "thread/start").at(0)["params"];
  Json turn_params = fake_->requests(0, "turn/start").at(0)["params"];
  EXPECT_EQ(thread["serviceTier"], "fast");
  EXPECT_EQ(thread["model"], "");
  EXPECT_EQ(thread["config"], Json({{"model_reasoning_effort", "high"}}));
  EXPECT_EQ(thread["dynamicTools"], Json::array());
  EXPECT_EQ(turn_params["serviceTier"], "fast");
  EXPECT_EQ(turn_params["effort"], "high");
}

TEST_F(WorkmateTurn, LaterTurnsReuseTheThreadAndABusyChatIsSentNothing) {
  use_script(codex_script(
      {{"turn/interrupt", Json::array({reply(Json::object()), notify("turn/completed", turn_of("tu1", "interrupted"))})},
       // The completion arrives before the reply that names the same turn: the chat is not busy after it.
       {"turn/start#2", Json::array({notify("turn/started", turn_of("tu2")), notify("turn/completed", turn_of("tu2")),
                                     reply({{"turn", {{"id", "tu2"}}}})})}}));
  WorkmateTurnRequest first = turn();
  // Only this turn has a tool, yet the later ones still use its thread: thread/start is counted
  // once below.
  first.tools = {{"tool", "d", Json::object()}};
  ASSERT_TRUE(start(first));

  size_t written = fake_->received(0).size();
  EXPECT_EQ(start(turn()).error(), codex_busy_text);
  EXPECT_EQ(fake_->received(0).size(), written);

  ASSERT_TRUE(interrupt_workmate_turn(state_, "chat-1"));
  ASSERT_TRUE(wait_codex_event("turn_completed", Json{{"status", "interrupted"}}));
  // The id is 4, next after turn/start with 3, so the refused start used no number.
  EXPECT_EQ(lines_of(fake_->received(0)).back(),
            R"({"id":"workmate-4","method":"turn/interrupt","params":{"threadId":"th1","turnId":"tu1"}})");
  // Nobody waits for the interrupt's reply: it comes back as output.
  ASSERT_TRUE(wait_codex_event("output", Json{{"message", {{"id", "workmate-4"}, {"result", Json::object()}}}}));

  // The completion of this turn comes before its reply. If the reply marked tu2 again, the next
  // start would be refused as busy.
  ASSERT_TRUE(start(turn()));
  ASSERT_TRUE(start(turn()));
  EXPECT_EQ(fake_->started(), 1);
  EXPECT_EQ(fake_->requests(0, "thread/start").size(), 1u);
  auto turns = fake_->requests(0, "turn/start");
  ASSERT_EQ(turns.size(), 3u);
  EXPECT_EQ(turns[2]["params"]["threadId"], "th1");

  // Nothing to interrupt (the third turn is still marked, so only a chat without a session is checked).
  written = fake_->received(0).size();
  ASSERT_TRUE(interrupt_workmate_turn(state_, "no-such-chat"));
  EXPECT_EQ(fake_->received(0).size(), written);
}

TEST_F(WorkmateTurn, TwoStartsOfOneChatNeverOverlap) {
  // The first server holds back its turn/start reply until the file go is released; the second
  // answers without waiting.
  use_script(Json{{"instances", Json::array({codex_script({{"turn/start", Json::array({Json{{"await_file", "go"}},
                                                                                    reply({{"turn", {{"id", "tu1"}}}})})}}),
                                               codex_script()})}});
  Status first;
  std::thread starting([&] { first = start(turn()); });
  // Once turn/start has arrived, the first start is surely under way, though the reply with the
  // turn id is still held back; the chat has to count as busy already.
  ASSERT_TRUE(wait_until([&] { return fake_->started() == 1 && !fake_->requests(0, "turn/start").empty(); }));
  EXPECT_EQ(start(turn()).error(), codex_busy_text);
  // Another chat is not held up by this one.
  EXPECT_TRUE(start(turn("chat-2")));
  fake_->release("go");
  // Joined before first is read, because the other thread writes it.
  starting.join();
  EXPECT_TRUE(first);
  EXPECT_EQ(fake_->requests(0, "turn/start").size() + fake_->requests(1, "turn/start").size(), 2u);
}

TEST_F(WorkmateTurn, AServerThatFailsIsReportedAndReplacedByTheNextTurn) {
  // Each entry is one server, in the order they are started: a failed handshake, a thread/start
  // reply without an id, an exit with code 3, and a turn/start reply without a result.
  use_script(Json{{"instances",
                   Json::array({codex_script({{"initialize", Json::array({Json{{"reply_raw", {{"error", nullptr}}}}})}}),
                                codex_script({{"thread/start", Json::array({reply(Json::object())})}}),
                                codex_script({{"turn/start", Json::array({Json{{"exit", 3}}})}}),
                                codex_script({{"turn/start", Json::array({Json{{"reply_raw", Json::object()}}})}})})}});
  // A failed handshake: the error member counts even when null, and the server is ended with its group.
  EXPECT_EQ(start(turn()).error(), "Codex App Server error: null");
  pid_t failed = fake_->pid(0).value();
  EXPECT_TRUE(wait_until([&] { return !process_alive(failed); }));
  EXPECT_EQ(session(), nullptr);

  // No thread id in the reply: no turn is started; the session stays for the next try.
  EXPECT_EQ(start(turn()).error(), "Codex thread did not start correctly.");
  EXPECT_TRUE(fake_->requests(1, "turn/start").empty());
  ASSERT_NE(session(), nullptr);
  // The session kept by the failed try is dropped, so the next start gets the third server and not
  // this one again.
  stop_workmate_sessions(state_);
  ASSERT_TRUE(wait_codex_event("error", Json{{"message", "Codex App Server stopped."}}));

  // A server that exits while a request waits fails it at once, and the front end hears of the stop.
  host_.take_events();
  // The events taken just before include the stop message of the second server; otherwise the wait
  // below could match that one.
  EXPECT_EQ(start(turn()).error(), "Codex App Server stopped.");
  ASSERT_TRUE(wait_codex_event("error", Json{{"message", "Codex App Server stopped."}}));
  // Waited for, as the session may go a moment after the error event.
  EXPECT_TRUE(wait_until([&] { return session() == nullptr; }));

  // The next turn starts a new server, thread and event count; a reply without "result" is a success.
  host_.take_events();
  ASSERT_TRUE(start(turn()));
  EXPECT_EQ(lines_of(fake_->received(3)).at(0), initialize_line);
  ASSERT_TRUE(wait_codex_event("thread_started"));
  // The stopped server's last events may still come in; the new server's count starts again.
  for (const Json& event : codex_events()) {
    if (event["eventType"] == "thread_started") {
      EXPECT_EQ(event["seq"], 1);
    }
  }
}

TEST_F(WorkmateTurn, ARequestWithoutAnswerTimesOutAndTheLateReplyIsOutput) {
  use_script(codex_script({{"turn/start#1", Json::array({reply({{"turn", {{"id", "tu1"}}}}),
                                                         notify("turn/completed", turn_of("tu1"))})},
                           {"turn/start#2", Json::array({Json{{"await_file", "late"}}, reply({{"turn", {{"id", "tu2"}}}})})}}));
  ASSERT_TRUE(start(turn()));
  ASSERT_TRUE(wait_codex_event("turn_completed"));
  // Changed on the live session after its first turn, so only the second turn runs under 300
  // milliseconds and the handshake is not hurried.
  session()->limits.request_timeout = std::chrono::milliseconds(300);
  EXPECT_EQ(start(turn()).error(), "Timed out waiting for Codex App Server response: turn/start");
  fake_->release("late");
  // With 1 to 3 used by the first turn, the timed-out request had id 4; nobody waits for it any
  // more, so its reply becomes output.
  ASSERT_TRUE(wait_codex_event("output", Json{{"message", {{"id", "workmate-4"}, {"result", {{"turn", {{"id", "tu2"}}}}}}}}));
  // The late reply did not mark the chat busy.
  EXPECT_FALSE(session()->turn.lock().value()->id);
}

TEST_F(WorkmateTurn, StandardErrorLinesThatAreNotBlankAreSentUnchanged) {
  // The blank line is written first, so if it were sent, its event would already be in the list
  // when the next one arrives.
  use_script(Json{{"start", Json::array({Json{{"stderr", "   "}}, Json{{"stderr", "  a word  "}}})},
                  {"on", codex_script()["on"]}});
  ASSERT_TRUE(start(turn()));
  ASSERT_TRUE(wait_codex_event("stderr"));
  std::vector<Json> stderr_events;
  for (const Json& event : codex_events())
    if (event["eventType"] == "stderr") stderr_events.push_back(event["payload"]);
  const std::vector<Json> expected{Json{{"text", "  a word  "}}};
  EXPECT_EQ(stderr_events, expected);
}

TEST_F(WorkmateTurn, ProgramExitEndsEveryServer) {
  use_script(codex_script());
  ASSERT_TRUE(start(turn()));
  ASSERT_TRUE(start(turn("chat-2")));
  pid_t first = fake_->pid(0).value();
  pid_t second = fake_->pid(1).value();
  std::string folder = fake_->cwd(0);
  stop_workmate_sessions(state_);
  EXPECT_TRUE(wait_until([&] { return !process_alive(first) && !process_alive(second); }));
  EXPECT_TRUE(wait_until([&] { return !fs::exists(folder); }));
  EXPECT_EQ(session(), nullptr);
}

}  // namespace

// An array is read by position as name, description and schema; an object is read by key, in any
// order, and the member extra is ignored.
TEST(WorkmateToolSpec, AnObjectOrAnArrayOfThree) {
  auto from_array = read_workmate_tool_spec(Json::parse(R"(["n","d",{"type":"object"}])")).value();
  auto from_object = read_workmate_tool_spec(Json::parse(R"({"inputSchema":{"type":"object"},"extra":1,"description":"d","name":"n"})")).value();
  for (const auto& spec : {from_array, from_object}) {
    EXPECT_EQ(spec.name, "n");
    EXPECT_EQ(spec.description, "d");
    EXPECT_EQ(spec.input_schema, Json::parse(R"({"type":"object"})"));
  }
  EXPECT_EQ(read_workmate_tool_spec(Json::parse(R"([1,"d",{}])")).error(), "invalid type: integer, expected a string");
}
