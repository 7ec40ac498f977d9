// The runtime's rules as tables: request ids and lines, reply matching, run options, transcripts, step
// blocks and the preview cut, approval answers, metadata updates and the run-event log.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "workbench/events/run_event_log.h"
#include "workbench/runtime/approvals.h"
#include "workbench/runtime/codex_thread.h"
#include "workbench/runtime/live_message.h"
#include "workbench/runtime/rpc_pipe.h"
#include "workbench/runtime/run_start.h"
#include "workbench/runtime/run_status.h"
#include "workbench/runtime/runtime_fixture.h"
#include "workbench/runtime/step_blocks.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"

using namespace std::chrono_literals;

namespace {

// A pipe whose write end feeds an RpcPipe; the test reads what was written.
struct LoopPipe {
  LoopPipe() {
    int fds[2];
    // The write end goes to the RpcPipe's writer, which then owns it; the read end stays a plain
    // descriptor that the destructor closes.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_fd = fds[0];
    **rpc.stdin_writer->lock() = OwnedFd(fds[1]);
  }
  ~LoopPipe() { ::close(read_fd); }
  // Reads one byte at a time so that nothing after the newline is taken from the next line. It
  // blocks until a line is there, and at the end of the pipe gives what it has so far.
  std::string read_line() {
    std::string line;
    char c;
    while (::read(read_fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  RpcPipe rpc;
  int read_fd = -1;
};

}  // namespace

TEST(WorkbenchRpc, IdsLinesAndReplies) {
  LoopPipe pipe;
  EXPECT_EQ(next_workbench_request_id(*pipe.rpc.request_counter).value(), "elvora-1");
  for (int i = 0; i < 40; ++i) (void)next_workbench_request_id(*pipe.rpc.request_counter);
  // One id was taken above and forty in the loop, so this is the forty-second from the same
  // counter.
  EXPECT_EQ(next_workbench_request_id(*pipe.rpc.request_counter).value(), "elvora-42");

  // Lines from two threads at once stay whole.
  std::string big(100000, 'z');
  std::thread a([&] { (void)write_runner_line(*pipe.rpc.stdin_writer, {{"a", big}}); });
  std::thread b([&] { (void)write_runner_line(*pipe.rpc.stdin_writer, {{"b", big}}); });
  // Reading has to come before the joins: a line of over 100000 bytes does not fit a default Linux
  // pipe, so a writer waits until the test drains it. That wait also gives the other thread the
  // chance to break in if a line were not written as a unit.
  std::string first = pipe.read_line(), second = pipe.read_line();
  a.join();
  b.join();
  // Parsing without exceptions turns a mixed-up line into a discarded value, which is not an
  // object.
  EXPECT_TRUE(SortedJson::parse(first, nullptr, false).is_object());
  EXPECT_TRUE(SortedJson::parse(second, nullptr, false).is_object());

  struct Case {
    SortedJson reply;
    const char* expected;  // the result's compact JSON, or the error text
    bool ok;
  };
  // A reply with neither key succeeds with null. The mere presence of "error" makes a failure,
  // even when it is null and a result stands beside it.
  std::vector<Case> cases = {
      {{{"result", {{"x", 1}}}}, R"({"x":1})", true},
      {SortedJson::object(), "null", true},
      {{{"error", nullptr}, {"result", 1}}, "Codex App Server error: null", false},
      {{{"error", {{"code", -1}, {"message", "no"}}}}, R"(Codex App Server error: {"code":-1,"message":"no"})", false},
  };
  for (const Case& c : cases) {
    std::optional<Result<SortedJson>> got;
    // The request blocks until it is answered, so it runs on its own thread while the test plays
    // the server.
    std::thread waiter([&] { got = workbench_rpc_request(pipe.rpc, "thread/start", {{"k", 1}}, 5s); });
    // The line carries the id to answer with. As the answer is sent right after it is read, the
    // waiter must be registered before its line is written.
    SortedJson request = SortedJson::parse(pipe.read_line());
    EXPECT_EQ(request["method"], "thread/start");
    EXPECT_EQ(request["params"], SortedJson({{"k", 1}}));
    SortedJson answer = c.reply;
    // A numeric-looking id answered as text matches; here the id is echoed as given.
    answer["id"] = request["id"];
    EXPECT_TRUE(resolve_rpc_reply(*pipe.rpc.pending_replies, answer));
    // The join makes the waiter's result ready to read on this thread.
    waiter.join();
    if (c.ok) EXPECT_EQ(compact_json(got->value()), c.expected);
    else EXPECT_EQ(got->error(), c.expected);
  }
  // A numeric id matches the waiter of its text; an unknown id is no reply.
  OneShot<SortedJson> slot;
  // The entry is keyed by the text "3". The first reply with the number 3 finds it and takes it
  // out, so the same reply again finds nobody waiting.
  pipe.rpc.pending_replies->lock().value()->waiting.emplace("3", slot.sender());
  EXPECT_TRUE(resolve_rpc_reply(*pipe.rpc.pending_replies, {{"id", 3}, {"result", true}}));
  EXPECT_FALSE(resolve_rpc_reply(*pipe.rpc.pending_replies, {{"id", 3}, {"result", true}}));

  // No answer: the time-out text, the entry gone, a late answer not delivered.
  auto timed_out = workbench_rpc_request(pipe.rpc, "account/read", SortedJson::object(), 50ms);
  EXPECT_EQ(timed_out.error(), "Timed out waiting for Codex App Server response: account/read");
  // The request was written before it timed out, so its line is still in the pipe. Reading it
  // gives the id for the late answer and clears the way for the next request.
  SortedJson late = SortedJson::parse(pipe.read_line());
  EXPECT_FALSE(resolve_rpc_reply(*pipe.rpc.pending_replies, {{"id", late["id"]}, {"result", 1}}));
  // The server's output ended: a waiting request wakes at once, and later ones fail at once.
  std::optional<Result<SortedJson>> woken;
  auto began = std::chrono::steady_clock::now();
  std::thread waiter([&] { woken = workbench_rpc_request(pipe.rpc, "turn/start", SortedJson::object(), 30s); });
  (void)pipe.read_line();
  // The request's line has been read by now, so it is already waiting when the replies are closed.
  close_pending_replies(*pipe.rpc.pending_replies);
  waiter.join();
  // Closing gives the same text as a time-out, so the elapsed time is what tells them apart: under
  // 5 s against a limit of 30 s.
  EXPECT_EQ(woken->error(), "Timed out waiting for Codex App Server response: turn/start");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_FALSE(workbench_rpc_request(pipe.rpc, "x", nullptr, 30s));

  // A server that is gone: the write fails with the system's text and no entry stays.
  LoopPipe dead;
  ::close(dead.read_fd);
  // The pipe now has no reader, which is what makes the write fail. The new descriptor gives the
  // destructor something valid to close.
  dead.read_fd = ::open("/dev/null", O_RDONLY);
  auto refused = workbench_rpc_request(dead.rpc, "initialize", SortedJson::object(), 1s);
  EXPECT_EQ(refused.error(), "Failed to write runner input: Broken pipe (os error 32)");
  // The entry made for the reply has to be taken back when the write fails, or it would wait for
  // an answer that cannot come.
  EXPECT_TRUE(dead.rpc.pending_replies->lock().value()->waiting.empty());
}

TEST(WorkbenchRunOptions, NormalisesModelEffortModeAndTier) {
  // These stored choices are the fallback for a value the caller leaves out; they differ from the
  // expected defaults so that the two sources can be told apart.
  WorkbenchUiState ui = default_ui_state();
  ui.selected_model = "gpt-5.3-codex";
  ui.reasoning_effort = "high";
  ui.access_mode = "balanced";
  struct Case {
    std::optional<std::string> model, effort, mode, tier;
    std::string want_model, want_effort, want_mode;
  };
  // An absent value takes the stored choice, but an empty or unknown one does not: model "" gives
  // gpt-5.5 and mode "Open" gives "default". Model names are lowered, so "GPT-5.5" is found. The
  // effort depends on the model: "xhigh" becomes "minimal" for gpt-5-codex and "none" for
  // gpt-5.1-codex-max, while "none" becomes "medium" for gpt-5.3-codex.
  std::vector<Case> cases = {
      {"GPT-5.5", "minimal", "default", {}, "gpt-5.5", "none", "default"},
      {"", "", "Open", {}, "gpt-5.5", "none", "default"},
      {"gpt-5-codex", "xhigh", "open", "fast", "gpt-5-codex", "minimal", "open"},
      {"gpt-5.3-codex", "none", {}, {}, "gpt-5.3-codex", "medium", "balanced"},
      {"gpt-5.1-codex-max", "xhigh", {}, {}, "gpt-5.1-codex-max", "none", "balanced"},
      {{}, {}, {}, {}, "gpt-5.3-codex", "high", "balanced"},
  };
  for (const Case& c : cases) {
    auto settings = normalize_run_settings(ui, c.model, c.effort, c.mode, c.tier);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->model, c.want_model);
    EXPECT_EQ(settings->reasoning_effort, c.want_effort);
    EXPECT_EQ(settings->access_mode, c.want_mode);
    EXPECT_EQ(settings->service_tier, c.tier);
  }
  // An empty tier is refused and not read as absent, and the match minds case. Unlike a model or
  // mode, a bad tier is an error and is not replaced.
  EXPECT_EQ(normalize_run_settings(ui, {}, {}, {}, std::string()).error(), "Unsupported Codex service tier: ");
  EXPECT_EQ(normalize_run_settings(ui, {}, {}, {}, std::string("Fast")).error(), "Unsupported Codex service tier: Fast");
  EXPECT_EQ(approval_policy_for_access_mode("open"), "never");
  EXPECT_EQ(approval_policy_for_access_mode("balanced"), "on-request");
  // Whatever is not exactly "open" or "balanced" falls to "untrusted", including a capital letter
  // or a trailing space.
  for (const char* mode : {"default", "", "Open", "balanced "}) EXPECT_EQ(approval_policy_for_access_mode(mode), "untrusted");
}

TEST(WorkbenchRunStart, RefusalsAndTheTranscriptOfAChat) {
  RuntimeFixture f;
  Workbench workbench = f.add_workbench();
  // Nobody is signed in yet, so this otherwise valid request shows the account check alone.
  auto refused = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "x"});
  EXPECT_EQ(refused.error(), "Sign in with ChatGPT in Workbench before running Codex.");
  f.sign_in();
  Workbench other = f.add_workbench("other");
  // The chat really exists but belongs to the second Workbench, so the refusal comes from the
  // ownership check and not from a missing chat.
  auto foreign = first_or_new_chat(f.db().guarded(), other.id).value();
  EXPECT_EQ(begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "x", .chat_id = foreign.id}).error(),
            "Workbench chat does not belong to this folder.");
  EXPECT_EQ(begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "x", .service_tier = "slow"}).error(),
            "Unsupported Codex service tier: slow");
  // A queued run of the Workbench keeps it busy; one of another Workbench does not.
  f.queued_runs.lock().value()->emplace("r-other", QueuedWorkbenchRun{other.id, nullptr});
  // Entries are put straight into the map the app uses, which makes the Workbench busy without
  // starting a server.
  f.queued_runs.lock().value()->emplace("r-same", QueuedWorkbenchRun{workbench.id, nullptr});
  EXPECT_EQ(begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "x"}).error(),
            "Another chat in this Workbench is already running Codex. Wait for it to finish or interrupt it first.");
  // The refusals above must leave nothing behind, not even an empty chat made for the run.
  EXPECT_EQ(list_workbench_chats(f.db().guarded(), workbench.id, false).value().size(), 0u);

  // Transcript: the current message alone gives the prompt; blank answers and steering are left out.
  Guarded<Database>& db = f.db().guarded();
  auto chat = first_or_new_chat(db, workbench.id).value();
  // Gives the new message's id, which is needed below to leave one message out.
  auto add = [&](const char* role, const char* content, std::optional<std::string> metadata = std::nullopt) {
    return insert_workbench_message(db, chat.id, role, content, metadata).value().id;
  };
  add("user", "What is 2+2?");
  // With no earlier message there is nothing to continue, so the prompt is the bare text without
  // heading or role names.
  EXPECT_EQ(build_transcript_prompt(f.app(), chat.id, "", "What is 2+2?").value(), "What is 2+2?");
  add("assistant", "4");
  add("assistant", "  \n");
  // Two marks make a message steering: the kind "steer", or a steerRunId that is text. The number
  // 7 further down is not text, so that message stays.
  add("user", "steer left", R"({"kind":"steer"})");
  add("user", "steer right", R"({"steerRunId":"r1"})");
  add("user", "kept", R"({"steerRunId":7})");
  add("user", "And 3+3?");
  // Stands for the answer about to be written; its id is passed so that it does not enter its own
  // prompt.
  std::string excluded = add("assistant", "");
  // Of eight stored messages four remain: the blank answer, the two steering ones and the excluded
  // one are gone. The last argument does not show up, because the final USER text comes from the
  // stored messages.
  EXPECT_EQ(build_transcript_prompt(f.app(), chat.id, excluded, "ignored").value(),
            "Continue this Workbench chat using the prior transcript below.\n\nUSER: What is 2+2?\n\nASSISTANT: 4\n\n"
            "USER: kept\n\nUSER: And 3+3?\n\nRespond to the final USER message.");
}

TEST(WorkbenchStepBlocks, ItemsBecomeBlocksWithBoundedPreviews) {
  struct Case {
    Json item;
    const char* fallback;
    Json expected;  // null: no block
  };
  // An agent message and an item whose id is not text give no block. Unusable values are left out
  // one by one: empty output, a negative duration, an exit code of 1.0 and a blank plan text,
  // while exit code -1 stays. "inProgress" becomes "running" even against the fallback
  // "completed"; a missing or numeric status takes the fallback. Both changes are counted although
  // neither has a path.
  std::vector<Case> cases = {
      {{{"id", "1"}, {"type", "agentMessage"}}, "running", nullptr},
      {{{"id", 1}, {"type", "commandExecution"}}, "running", nullptr},
      {{{"id", "c"}, {"type", "commandExecution"}, {"command", "ls"}, {"aggregatedOutput", ""}, {"exitCode", -1},
        {"durationMs", -5}, {"status", "inProgress"}},
       "completed",
       {{"command", "ls"}, {"exitCode", -1}, {"itemId", "c"}, {"kind", "commandExecution"}, {"label", "Command"}, {"status", "running"}}},
      {{{"id", "c"}, {"type", "commandExecution"}, {"exitCode", 1.0}, {"durationMs", 12}, {"status", 3}},
       "completed",
       {{"durationMs", 12}, {"itemId", "c"}, {"kind", "commandExecution"}, {"label", "Command"}, {"status", "completed"}}},
      {{{"id", "p"}, {"type", "plan"}, {"text", " \n "}, {"status", "queued"}}, "running",
       {{"itemId", "p"}, {"kind", "plan"}, {"label", "Plan"}, {"status", "queued"}}},
      {{{"id", "m"}, {"type", "mcpToolCall"}, {"tool", "t"}}, "running",
       {{"itemId", "m"}, {"kind", "mcpToolCall"}, {"label", "Tool"}, {"status", "running"}, {"tool", "t"}}},
      {{{"id", "f"}, {"type", "fileChange"}, {"changes", Json::array({{{"x", 1}}, "a"})}}, "running",
       {{"changedFileCount", 2}, {"itemId", "f"}, {"kind", "fileChange"}, {"label", "File changes"}, {"status", "running"}}},
  };
  for (const Case& c : cases) {
    auto block = item_to_block(SortedJson(c.item), c.fallback);
    if (c.expected.is_null()) {
      EXPECT_FALSE(block) << c.item.dump();
    } else {
      // Stops here when there is no block, since the next line dereferences it.
      ASSERT_TRUE(block) << c.item.dump();
      EXPECT_EQ(Json(*block), c.expected) << c.item.dump();
    }
  }
  Json twenty = Json::array();
  for (int i = 0; i < 20; ++i) twenty.push_back({{"path", "f" + std::to_string(i)}});
  auto files = item_to_block(SortedJson({{"id", "f"}, {"type", "fileChange"}, {"changes", twenty}}), "running");
  EXPECT_EQ((*files)["changedFileCount"], 20);
  // The list of paths ends at 16 while the count above still tells the full 20.
  EXPECT_EQ((*files)["paths"].size(), 16u);

  // The preview keeps the characters that begin within the first 4096 bytes.
  struct Cut {
    std::string text;
    size_t length;
    bool truncated;
  };
  std::string three = "\xE2\x82\xAC";  // a three-byte character
  // With 4095 one-byte letters in front, the next character starts at offset 4095, inside the
  // limit, and is kept whole: 4095 + 3 = 4098 bytes and 4095 + 2 = 4097. The last row loses
  // nothing, yet it counts as truncated because the text is longer than 4096 bytes.
  std::vector<Cut> cuts = {
      {std::string(4096, 'a'), 4096, false},
      {std::string(5000, 'a'), 4096, true},
      {std::string(4095, 'a') + three + "tail", 4098, true},
      {std::string(4095, 'a') + "\xC3\xA9", 4097, true},
  };
  for (const Cut& c : cuts) {
    OutputPreview preview = truncate_output_preview(c.text);
    EXPECT_EQ(preview.text.size(), c.length);
    EXPECT_EQ(preview.truncated, c.truncated);
  }
  SortedJson block = {{"outputPreview", "x"}, {"truncated", true}};
  set_output_preview(block, {"", false});
  // An empty preview removes both keys, so an older preview and its mark do not linger.
  EXPECT_EQ(block, SortedJson::object());
  SortedJson odd = {{"blocks", "text"}};
  // A value of the wrong type is replaced by a list, so callers can append without checking.
  EXPECT_TRUE(metadata_blocks_mut(odd).is_array());
}

TEST(WorkbenchMetadata, LabelsStallMarksApprovalsAndTheStoredRunState) {
  SortedJson metadata = {{"blocks", SortedJson::array({
                                        {{"type", "step"}, {"kind", "commandExecution"}, {"status", "running"}},
                                        {{"type", "step"}, {"kind", "commandExecution"}, {"status", "running"}},
                                        {{"type", "step"}, {"kind", "webSearch"}, {"status", "running"}},
                                        {{"type", "step"}, {"kind", "mcpToolCall"}, {"status", "Running"}},
                                        {{"type", "step"}, {"kind", "plan"}, {"status", "running"}},
                                        {{"type", "step"}, {"kind", "fileChange"}, {"status", "declined"}, {"note", "n"}},
                                    })}};
  active_tool_labels(metadata);
  // Two running commands give one label. The plan has none, the declined change is no longer
  // running, and "Running" with a capital does not match the status.
  EXPECT_EQ(metadata["activeTools"], SortedJson({"Running command", "Searching the web"}));
  settle_step_blocks(metadata, "interrupted");
  active_tool_labels(metadata);
  // With nothing running the key is removed, not left as an empty list.
  EXPECT_FALSE(metadata.contains("activeTools"));
  EXPECT_EQ(metadata["blocks"][0]["status"], "interrupted");
  // A step that had already ended keeps its own status; its unknown "note" key is dropped all the
  // same.
  EXPECT_EQ(metadata["blocks"][5]["status"], "declined");
  EXPECT_FALSE(metadata["blocks"][5].contains("note"));

  // The stored text of the live metadata is what writing a trimmed copy of it gives.
  auto through_copy = [](SortedJson stored, uint64_t seq) {
    // The argument is a copy, so the live metadata keeps its details and thinking while the stored
    // form loses them.
    stored.erase("details");
    stored.erase("thinking");
    stored["streamSeq"] = seq;
    active_tool_labels(stored);
    // The replacing error handler matters for the row with a byte that is not UTF-8: the default
    // one would throw.
    return stored.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
  };
  SortedJson running_step = {{"type", "step"}, {"kind", "commandExecution"}, {"status", "running"}};
  // The rows aim at places where writing the text directly could differ from copying first: stale
  // labels to recompute or drop, an old streamSeq to overwrite, quotes and invalid bytes to escape
  // or replace, blocks that are no list, and the keys "stream" and "streamSeq0", which sort just
  // before and after "streamSeq".
  const SortedJson live_metadata[] = {
      SortedJson::object(),
      {{"activeTools", {"stale"}}, {"streamSeq", 3}, {"details", {{"x", 1}}}, {"thinking", "t"}},
      {{"Zed", 1}, {"a", "\xe2\x80\x9c\"q\"\xe2\x80\x9d"}, {"blocks", SortedJson::array({running_step, {{"text", "\xff"}, {"type", "text"}}})},
       {"status", "running"}, {"summary", nullptr}, {"zz", SortedJson::array()}},
      {{"activeTools", {"stale"}}, {"blocks", "not a list"}, {"streamSeq0", true}, {"stream", 1}},
  };
  for (const SortedJson& live : live_metadata)
    for (uint64_t seq : {uint64_t(0), uint64_t(42)}) EXPECT_EQ(stored_metadata_text(live, seq), through_copy(live, seq)) << live.dump();

  SortedJson stalled = {{"stalled", true}, {"stallSummary", "S"}, {"summary", "S"}, {"lastProgressAt", "t"}};
  // The summary goes too, because it equals stallSummary and so came from the stall. In the next
  // case the texts differ and the summary stays.
  clear_stall_marks(stalled);
  EXPECT_EQ(stalled, SortedJson::object());
  SortedJson other = {{"stallSummary", "S"}, {"summary", "kept"}};
  clear_stall_marks(other);
  EXPECT_EQ(other, SortedJson({{"summary", "kept"}}));
  SortedJson with = SortedJson::object();
  set_approval_metadata(with, SortedJson::array({{{"approvalId", "a"}}, {{"approvalId", "b"}}}));
  // Just the first approval of the queue is shown; an empty queue then removes the key.
  EXPECT_EQ(with["approval"]["approvalId"], "a");
  set_approval_metadata(with, SortedJson::array());
  EXPECT_EQ(with, SortedJson::object());

  // The stored message of a run: rewritten once, the content taking the summary only when blank.
  RuntimeFixture f;
  Workbench workbench = f.add_workbench();
  Guarded<Database>& db = f.db().guarded();
  auto chat = first_or_new_chat(db, workbench.id).value();
  // The stored metadata is valid JSON but a list, so the update has to begin from a new object, as
  // the expected text below shows.
  auto message = insert_workbench_message(db, chat.id, "assistant", " \n", std::string("[1,2]")).value();
  RunMessageState state{.workbench_id = workbench.id, .chat_id = chat.id, .message_id = message.id, .run_id = "r",
                        .status = "failed", .summary = "It broke.", .content_fallback = true};
  EXPECT_TRUE(update_run_message_state(f.app(), state).value());
  // The same state again changes nothing and returns false, which is why one event is expected at
  // the end, not two.
  EXPECT_FALSE(update_run_message_state(f.app(), state).value());
  EXPECT_EQ(f.message_content(message.id), "It broke.");
  EXPECT_EQ(f.message_metadata(message.id).dump(), R"({"runId":"r","status":"failed","summary":"It broke."})");
  EXPECT_EQ(f.events("workbench-message-updated").size(), 1u);
}

TEST(WorkbenchApprovals, AnswersHaveTheShapeOfTheirRequest) {
  struct Case {
    const char* method;
    Json params;
    const char* decision;
    const char* result;
  };
  // Just the exact word "approve" accepts; "Approve" declines. A permissions answer has no
  // decision field: approving hands back the permissions that were asked for, while denying, or a
  // request that names none, gives an empty object. The scope is "turn" in each case.
  std::vector<Case> cases = {
      {"item/commandExecution/requestApproval", Json::object(), "approve", R"({"decision":"accept"})"},
      {"item/commandExecution/requestApproval", Json::object(), "Approve", R"({"decision":"decline"})"},
      {"item/fileChange/requestApproval", Json::object(), "deny", R"({"decision":"decline"})"},
      {"item/permissions/requestApproval", {{"permissions", {{"network", true}}}}, "approve", R"({"permissions":{"network":true},"scope":"turn"})"},
      {"item/permissions/requestApproval", {{"permissions", {{"network", true}}}}, "deny", R"({"permissions":{},"scope":"turn"})"},
      {"item/permissions/requestApproval", Json::object(), "approve", R"({"permissions":{},"scope":"turn"})"},
  };
  // No server runs here. The session's writer is the pipe's write end, so the test reads exactly
  // what a server would receive.
  WorkbenchSession session;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  **session.rpc.stdin_writer->lock() = OwnedFd(fds[1]);
  auto read_line = [&] {
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  };
  for (const Case& c : cases) {
    // The id must come back with the type it had: 9 without quotes and "req-9" with them.
    for (const SortedJson& id : {SortedJson(9), SortedJson("req-9")}) {
      WorkbenchApproval approval = approval_from_request(c.method, {{"id", id}, {"params", SortedJson(c.params)}});
      ASSERT_TRUE(send_approval_decision(session, approval, c.decision));
      EXPECT_EQ(read_line(), R"({"id":)" + compact_json(id) + R"(,"result":)" + c.result + "}") << c.method;
    }
  }
  ::close(fds[0]);

  // Summaries and the JSON form.
  auto command = approval_from_request("item/commandExecution/requestApproval",
                                       {{"id", 1}, {"params", {{"approvalId", 5}, {"itemId", "i"}, {"command", SortedJson::array({"ls"})}}}});
  // The command is a list and not text, so the summary falls back to the word "command", while the
  // JSON form below keeps the list as it came.
  EXPECT_EQ(command.summary, "Codex is requesting approval to run: command");
  // The approvalId 5 is a number and is passed over for the item's id.
  EXPECT_EQ(command.approval_id, "i");
  SortedJson form = approval_to_json(command);
  // The form has a fixed set of keys: a field without a value, such as blockedPath, is present as
  // null.
  EXPECT_EQ(form.size(), 13u);
  EXPECT_EQ(form["command"], SortedJson::array({"ls"}));
  EXPECT_EQ(form["toolName"], "commandExecution");
  EXPECT_TRUE(form["blockedPath"].is_null());
  auto bare = approval_from_request("item/permissions/requestApproval", {{"id", 2}});
  EXPECT_FALSE(bare.approval_id);
  EXPECT_EQ(approval_queue_summary({command}), command.summary);
  // One waiting approval shows its own summary; from several on, just their number is given.
  EXPECT_EQ(approval_queue_summary({command, bare, bare}), "3 approvals waiting.");
}

TEST(WorkbenchRunEventLog, RecordsNumbersAndAnnounces) {
  RuntimeFixture f;
  Workbench workbench = f.add_workbench();
  Guarded<Database>& db = f.db().guarded();
  auto chat = first_or_new_chat(db, workbench.id).value();
  auto run = insert_workbench_run(db, workbench.id, chat.id, std::nullopt, std::nullopt, "p").value();
  struct Case {
    SortedJson payload;
    const char* status;  // the run's status afterwards
  };
  // The rows share one run, so each expected status builds on the row before and the order
  // matters. A remaining count of 2 keeps the run waiting for approval, while -1 and 1.5 are not
  // taken as approvals left and set it running. "Run.completed" with a capital does not end the
  // run.
  std::vector<Case> cases = {
      {{{"type", "run.queued"}, {"summary", "Starting"}}, "queued"},
      {{{"type", "output"}, {"text", "x"}}, "queued"},
      {{{"type", "Run.completed"}}, "queued"},
      {SortedJson::array({1}), "queued"},
      {{{"type", "approval.resolved"}, {"remainingCount", 2}}, "awaiting_approval"},
      {{{"type", "approval.resolved"}, {"remainingCount", -1}}, "running"},
      {{{"type", "approval.resolved"}, {"remainingCount", 1.5}}, "running"},
      {{{"type", "files.changed"}, {"changes", SortedJson::array({{{"path", "a.txt"}}, {{"x", 1}}, "b", {{"path", "a.txt"}}})}}, "running"},
      {{{"type", "run.completed"}}, "completed"},
  };
  for (const Case& c : cases) {
    append_run_event(f.host, db, run.id, workbench, c.payload);
    EXPECT_EQ(f.run_status(run.id), c.status) << c.payload.dump();
  }
  auto events = list_run_events(db, run.id).value();
  // Nine payloads leave six stored events, and the numbering below runs from 1 to 6 without gaps:
  // a payload that is not stored uses up no number.
  ASSERT_EQ(events.size(), 6u);
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].sequence, int64_t(i + 1));
  EXPECT_EQ(f.run_summary(run.id), "Starting");  // a final event without a summary keeps it
  // The one change list has four entries, of which two are announced.
  EXPECT_EQ(f.events("workbench-file-updated").size(), 2u);
  // The announcements match the stored events in number, so a payload that is not stored is not
  // announced either.
  EXPECT_EQ(f.events("workbench-run-event").size(), 6u);
}
