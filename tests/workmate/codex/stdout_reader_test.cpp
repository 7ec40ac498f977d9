/*
 * Feeds single lines to the handler of the server's standard output and checks what comes of them:
 * events at the host, answer lines on the server's input, replies handed to waiting requests, and
 * the thread and turn ids kept in the session. The handler is called directly, in the test's own
 * thread, so its events can be read as soon as it returns. Only the answers pass through a real
 * process, which writes them back in the order they were sent. Events and session state build up
 * within a test, so the rows of a table depend on their order.
 */
#include "workmate/codex/stdout_reader.h"

#include <gtest/gtest.h>

#include "codex_fixture.h"
#include "codex/line_reader.h"
#include "core/json.h"

namespace {

// A session whose server is `cat`: every line the session writes comes back on `echoed`, so the answers
// to the server's requests can be read; lines "from the server" are handed to the reader directly.
class StdoutReader : public CodexTest {
 protected:
  StdoutReader() {
    auto child = ChildProcess::spawn(ChildSpec{"cat", {}, std::nullopt, {}, true}).value();
    int input = child.take_stdin();
    echoed_.emplace(OwnedFd(child.take_stdout()), codex::BadUtf8::end);
    session_ = std::make_shared<WorkmateSession>("chat-r", child, OwnedFd(input), home_.path(), limits_);
  }
  // Ended before it is waited for: cat runs on while its input is open, and the session still
  // holds that input, so the wait alone would not return.
  ~StdoutReader() override {
    end_workmate_server(*session_);
    (void)session_->child.wait();
  }
  void line(std::string_view text) { detail::handle_workmate_stdout_line(host_, session_, text); }
  // Waits for the next line cat writes back, so it is called only when the session has written
  // one.
  std::string answer() {
    auto echoed = echoed_->next();
    return echoed ? std::string(echoed->text) : "<none>";
  }

  SharedWorkmateSession session_;
  std::optional<codex::LineReader> echoed_;
};

TEST_F(StdoutReader, EachKindOfLineGivesItsEvent) {
  // Serves as input and as expected payload: a tool event carries the whole item, not a selection
  // of its members.
  const Json item{{"type", "dynamicToolCall"}, {"tool", "canvas_read"}, {"id", "i1"}};
  const struct {
    std::string line;
    std::vector<Json> events;  // {eventType: payload}
    std::string answer;        // the line written back, when the line is a request
  } cases[] = {
      {"", {}, ""},
      {" \t  ", {}, ""},
      {"hello", {{{"output", {{"message", {{"text", "hello"}, {"type", "output"}}}}}}}, ""},
      {"  [1,2]  ", {{{"output", {{"message", {1, 2}}}}}}, ""},
      {"7", {{{"output", {{"message", 7}}}}}, ""},
      {R"("text")", {{{"output", {{"message", "text"}}}}}, ""},
      {R"({"id":"workmate-9","result":1})", {{{"output", {{"message", {{"id", "workmate-9"}, {"result", 1}}}}}}}, ""},
      {R"({"foo":1})", {{{"output", {{"message", {{"foo", 1}}}}}}}, ""},
      {R"({"method":"turn/completed"})", {{{"turn_completed", {{"status", "completed"}}}}}, ""},
      {R"({"method":"turn/completed","params":{"turn":{"id":"x","status":"failed"}}})",
       {{{"turn_completed", {{"status", "failed"}}}}}, ""},
      {R"({"method":"error"})", {{{"error", {{"message", "Codex App Server emitted an error."}}}}}, ""},
      {R"({"method":"error","params":{"code":5}})", {{{"error", {{"message", "Codex App Server error: {\"code\":5}"}}}}}, ""},
      {R"({"method":"error","params":{"message":"flat"}})", {{{"error", {{"message", "flat"}}}}}, ""},
      {R"({"method":"error","params":{"error":{"message":"nested"},"willRetry":false}})",
       {{{"error", {{"message", "nested"}}}}}, ""},
      {R"({"method":"item/started","params":{"item":{"type":"agentMessage","id":"a"}}})", {}, ""},
      {R"({"method":"item/started","params":{"item":)" + item.dump() + "}}", {{{"tool_started", item}}}, ""},
      {R"({"method":"item/completed","params":{"item":)" + item.dump() + "}}", {{{"tool_completed", item}}}, ""},
      {R"({"method":"item/agentMessage/delta","params":{"delta":5}})", {}, ""},
      {R"({"method":"item/agentMessage/delta","params":{"delta":"Hi"}})", {{{"text_delta", {{"delta", "Hi"}}}}}, ""},
      {R"({"method":"item/reasoning/textDelta","params":{"delta":"a"}})", {{{"thinking_delta", {{"delta", "a"}}}}}, ""},
      {R"({"method":"item/reasoningText/delta","params":{"delta":"b"}})", {{{"thinking_delta", {{"delta", "b"}}}}}, ""},
      {R"({"method":"item/reasoning/summaryTextDelta","params":{"delta":"c"}})", {{{"thinking_delta", {{"delta", "c"}}}}}, ""},
      {R"({"method":"item/reasoningSummaryText/delta","params":{"delta":"d"}})", {{{"thinking_delta", {{"delta", "d"}}}}}, ""},
      {R"({"method":"item/reasoning/summaryPartAdded"})", {{{"thinking_started", {{"started", true}}}}}, ""},
      {R"({"method":"thread/started","params":{"thread":{"id":"th9"}}})", {}, ""},
      {R"({"method":"account/updated","params":{}})", {}, ""},
      {R"({"method":"item/tool/requestUserInput","id":"s1","params":{}})", {},
       R"({"error":{"code":-32601,"message":"Method not found: item/tool/requestUserInput"},"id":"s1"})"},
      {R"({"method":"item/fileChange/requestApproval","id":1,"params":{"grant":true}})", {},
       R"({"id":1,"result":{"decision":"decline"}})"},
      {R"({"method":"item/commandExecution/requestApproval","id":"a2"})", {}, R"({"id":"a2","result":{"decision":"decline"}})"},
      {R"({"method":"item/permissions/requestApproval","id":3,"params":{"permissions":{"network":true}}})", {},
       R"({"id":3,"result":{"permissions":{},"scope":"turn"}})"},
  };
  // codex_events() gives the events since the test began; this counts those already checked, so
  // each case looks at its own.
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    line(c.line);
    std::vector<Json> events = codex_events();
    std::vector<Json> sent;
    for (size_t i = seen; i < events.size(); ++i) {
      EXPECT_EQ(events[i]["chatId"], "chat-r");
      // Numbers start at 1 and have no gaps. The two blank lines send nothing and use none, so the
      // event for hello, at index 0, has number 1.
      EXPECT_EQ(events[i]["seq"], i + 1);
      sent.push_back(Json{{events[i]["eventType"].get<std::string>(), events[i]["payload"]}});
    }
    seen = events.size();
    EXPECT_EQ(sent, c.events);
    // An answer written where none is expected is not simply missed: cat echoes in order, so it
    // would be read in place of the next expected one.
    if (!c.answer.empty()) {
      EXPECT_EQ(answer(), c.answer);
    }
  }
  // The thread/started line sent no event, but its id was kept.
  EXPECT_EQ(session_->thread_id.lock().value()->value_or(""), "th9");
  EXPECT_TRUE(tool_call_events().empty());
}

// A host that keeps the text each event would be sent as.
class TextHost : public FakeHost {
 public:
  // Both ways of sending end in one list, so the test does not depend on which of them is used.
  void emit(std::string_view, const Json& payload) override { texts.push_back(json_dump(payload)); }
  void emit_text(std::string_view, const std::string& payload_text) override { texts.push_back(payload_text); }
  std::vector<std::string> texts;
};

TEST_F(StdoutReader, ADeltaIsSentAsTheTextItsEventIsWrittenAs) {
  TextHost host;
  // The last of these control characters is a zero byte; the length 8 keeps it, where the plain
  // literal would end after 7 characters.
  const std::string deltas[] = {"plain", "quote \" backslash \\ slash /", std::string("\x01\x1f\n\t\r\b\f\0", 8),
                                "\xc3\xbcn\xc3\xaf \xf0\x9f\x98\x80 \x7f", "not UTF-8 \xff\xc3"};
  // The counter holds the number the next event will get, so the expected events count on from it.
  uint64_t seq = session_->event_seq.load();
  for (const std::string& delta : deltas) {
    SCOPED_TRACE(delta);
    emit_workmate_codex_text(host, *session_, "thinking_delta", "delta", delta);
    Json event{{"chatId", "chat-r"}, {"eventType", "thinking_delta"}, {"seq", seq++}, {"payload", {{"delta", delta}}}};
    ASSERT_FALSE(host.texts.empty());
    EXPECT_EQ(host.texts.back(), json_dump(event));
  }
  EXPECT_EQ(host.texts.size(), std::size(deltas));
}

TEST_F(StdoutReader, AReplyGoesToTheRequestWaitingUnderItsIdText) {
  OneShot<Json> numeric;
  session_->pending_replies.lock().value()->waiting.insert_or_assign("5", numeric.sender());
  line(R"({"id":"5","result":"not mine"})");  // the text "5" is the key "5" too
  ASSERT_EQ(numeric.wait_for(std::chrono::seconds(1)).value, Json::parse(R"({"id":"5","result":"not mine"})"));
  OneShot<Json> again;
  session_->pending_replies.lock().value()->waiting.insert_or_assign("5", again.sender());
  // The number 5 is turned into the text 5 to find its key, so it reaches this waiter, which gets
  // the whole message and not only the result.
  line(R"({"id":5,"result":{"x":1}})");
  EXPECT_EQ(again.wait_for(std::chrono::seconds(1)).value, Json::parse(R"({"id":5,"result":{"x":1}})"));
  // A reply that finds its request gives no output event, unlike the one for workmate-9 in the
  // table above, for which nobody waits.
  EXPECT_TRUE(codex_events().empty());
}

TEST_F(StdoutReader, ACompletionClearsOnlyTheTurnItNames) {
  auto marked = [&] { return session_->turn.lock().value()->id.value_or("<none>"); };
  // The steps share one session, so each mark follows from those before. Ending tu0 leaves tu1
  // marked; ending tu1 clears it, and a late start of tu1 does not set it again. The last
  // completion names no turn and clears the mark of tu2.
  const struct {
    const char* line;
    const char* mark;
  } steps[] = {
      {R"({"method":"turn/started","params":{"turn":{"id":"tu1"}}})", "tu1"},
      {R"({"method":"turn/completed","params":{"turn":{"id":"tu0","status":"completed"}}})", "tu1"},
      {R"({"method":"turn/completed","params":{"turn":{"id":"tu1","status":"completed"}}})", "<none>"},
      {R"({"method":"turn/started","params":{"turn":{"id":"tu1"}}})", "<none>"},  // late: already completed
      {R"({"method":"turn/started","params":{"turn":{"id":"tu2"}}})", "tu2"},
      {R"({"method":"turn/completed","params":{}})", "<none>"},
  };
  for (const auto& step : steps) {
    line(step.line);
    EXPECT_EQ(marked(), step.mark) << step.line;
  }
}

}  // namespace
