// Approving, interrupting and steering runs against the fake App Server.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "workbench/commands/run_control.h"
#include "workbench/runtime/approvals.h"
#include "workbench/runtime/run_start.h"
#include "workbench/runtime/run_state.h"
#include "workbench/runtime/runtime_fixture.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"

using namespace std::chrono_literals;

namespace {

// The id is Json so that a test can use a number or a string: the answers checked below carry it
// back with its type, 1 as 1 and "three" as "three". The item's name goes into the command too, so
// "a" asks for "make a".
Json ask(const std::string& method, const Json& id, const std::string& item) {
  return Json{{"request", method}, {"id", id}, {"params", {{"itemId", item}, {"command", "make " + item}}}};
}

// The method name comes back word for word in the resolved summary, as in "Denied
// item/fileChange/requestApproval approval."
const std::string command_approval = "item/commandExecution/requestApproval";
const std::string file_approval = "item/fileChange/requestApproval";

// The payloads of the run's "approval.resolved" events, oldest first.
std::vector<Json> resolved_payloads(RuntimeFixture& f, const std::string& run_id) {
  std::vector<Json> out;
  // Kept in a local, so that what value() gives stays alive for the whole loop.
  auto events = list_run_events(f.db().guarded(), run_id);
  for (const auto& event : events.value())
    if (event.event_type == "approval.resolved") out.push_back(Json::parse(event.payload));
  return out;
}

// A run of a turn that never ends, running once its turn is known.
std::string running_run(RuntimeFixture& f, const Workbench& workbench, const std::string& access_mode = "default") {
  // Beginning a run returns before the server has named the turn, hence the wait below. The checks
  // are EXPECT because gtest's ASSERT macros return without a value, which a function giving back
  // a string cannot do.
  auto started = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "Go", .access_mode = access_mode});
  EXPECT_TRUE(started) << started.error();
  // Polled in steps: the session may not be there yet, and its run must be locked and present
  // before turn_id is read.
  EXPECT_TRUE(wait_until([&] {
    auto session = f.session_of(workbench);
    if (!session) return false;
    auto run = session->run.lock();
    return run && (*run)->turn_id.has_value();
  }));
  return started->run.id;
}

}  // namespace

// The three requests queue in the order the server sends them, and each approve_workbench_run
// takes the one at the head. The caller names a run and a decision but no request, so the order of
// the queue alone settles what is answered.
TEST(WorkbenchApproveCommand, AnswersTheOldestOfItsOwnRunAndSummarisesWhatRemains) {
  Json rules = turn_script(Json::array({ask(command_approval, 1, "a"), ask(command_approval, 2, "b"),
                                        ask(file_approval, "three", "c")}))["on"];
  RuntimeFixture f(Json{{"on", rules}});
  f.sign_in();
  Workbench workbench = f.add_workbench();
  std::string run_id = running_run(f, workbench);
  // All three must be queued before the first answer, since the expected counts start from three.
  ASSERT_TRUE(wait_until([&] { return pending_approvals(*f.session_of(workbench))->size() == 3; }));

  // A run the session does not run is never answered, even when the index points at this session.
  EXPECT_EQ(approve_workbench_run(f.app(), "no-such-run", "approve").error(), "Run is not active");
  // Plants an index entry that leads from a foreign run id to this session. The lookup now
  // succeeds, so the refusal has to come from comparing the id with the run the session holds.
  f.run_index.lock().value()->emplace("stale-run", workbench.id);
  EXPECT_EQ(approve_workbench_run(f.app(), "stale-run", "approve").error(), "Run is not active");
  // Neither refusal may take a request off the queue.
  EXPECT_EQ(pending_approvals(*f.session_of(workbench))->size(), 3u);

  // One answer and its traces: the decision as the caller gives it, the summaries in the event,
  // the run's status afterwards, and the message the fake must have received.
  struct Step {
    const char* decision;
    const char* resolved;
    const char* summary;
    const char* status;
    const char* answer;
  };
  // The decision is matched exactly: "Approve" with a capital declines, and only the second row,
  // "approve", accepts. The run stays in awaiting_approval until the last request is answered.
  // With nothing left to wait for, the third row's summary is the resolved text itself.
  const Step steps[] = {
      {"Approve", "Denied item/commandExecution/requestApproval approval.", "2 approvals waiting.", "awaiting_approval",
       R"({"id":1,"result":{"decision":"decline"}})"},
      {"approve", "Approved item/commandExecution/requestApproval approval.", "",
       "awaiting_approval", R"({"id":2,"result":{"decision":"accept"}})"},
      {"deny", "Denied item/fileChange/requestApproval approval.", "Denied item/fileChange/requestApproval approval.",
       "running", R"({"id":"three","result":{"decision":"decline"}})"},
  };
  // The file approval's own summary stands for a queue of one.
  std::string file_summary = pending_approvals(*f.session_of(workbench))->back().summary;
  // The index does double duty: it picks the step and the event that step must have added.
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(step.decision);
    ASSERT_TRUE(approve_workbench_run(f.app(), run_id, step.decision));
    // Each step adds one "approval.resolved" event, so step i finds its own at position i. There
    // is no wait here: the event has to be stored by the time the command returns.
    Json payload = resolved_payloads(f, run_id).at(i);
    EXPECT_EQ(payload["decision"], step.decision);
    EXPECT_EQ(payload["resolvedSummary"], step.resolved);
    // Three requests less the i + 1 answered so far: 2, 1, 0.
    EXPECT_EQ(payload["remainingCount"], 2 - i);
    // After the second answer one request is left, and the event shows that request's own summary
    // in place of a count. The empty string in the second row is therefore not compared.
    EXPECT_EQ(payload["summary"], i == 1 ? file_summary : std::string(step.summary));
    EXPECT_EQ(payload["provider"], "codex");
    EXPECT_EQ(f.run_status(run_id), step.status);
    // Polled, unlike the status above, because the fake is a process of its own and may note the
    // answer a little later.
    EXPECT_TRUE(wait_until([&] { return f.fake().received(0).find(step.answer) != std::string::npos; }))
        << f.fake().received(0);
  }
  // The run is still active with an empty queue, which gives another error than a run that is not
  // active.
  EXPECT_EQ(approve_workbench_run(f.app(), run_id, "approve").error(), "No pending approval for this run.");
}

TEST(WorkbenchApproveCommand, AnOpenRunRefusesManualAnswers) {
  // An open run answers requests itself; a request the server sends it is never the user's to answer.
  RuntimeFixture f(turn_script(Json::array()));
  f.sign_in();
  Workbench workbench = f.add_workbench();
  // Nothing is pending in this run, yet the error speaks of the open mode and not of a missing
  // approval: the mode is checked before the queue.
  std::string run_id = running_run(f, workbench, "open");
  EXPECT_EQ(approve_workbench_run(f.app(), run_id, "approve").error(),
            "Open Workbench runs auto-approve and cannot be approved manually.");
}

TEST(WorkbenchInterruptCommand, EndsTheActiveRunAndRecordsALeftoverRunWithoutTouchingTheSession) {
  RuntimeFixture f(turn_script(Json::array()));
  f.sign_in();
  Workbench workbench = f.add_workbench();
  // An unknown id fails at the store's lookup, where approving one reports that the run is not
  // active.
  EXPECT_EQ(interrupt_workbench_run(f.app(), "no-such-run").error(), "Query returned no rows");

  // A run left "running" by an earlier start of the program, while the Workbench runs a new one.
  auto leftover = insert_workbench_run(f.db().guarded(), workbench.id, std::nullopt, std::nullopt, std::nullopt, "old");
  ASSERT_TRUE(leftover);
  // Only the stored row says "running"; no session holds this run.
  ASSERT_TRUE(update_workbench_run_status(f.db().guarded(), leftover->id, "running", std::nullopt, std::nullopt));
  std::string run_id = running_run(f, workbench);
  // With no session behind it, the leftover run is ended in the store alone. The checks below show
  // that the Workbench's current run and its server process carry on.
  ASSERT_TRUE(interrupt_workbench_run(f.app(), leftover->id));
  EXPECT_EQ(f.run_status(leftover->id), "interrupted");
  EXPECT_EQ(f.run_summary(leftover->id), "Run interrupted by user.");
  EXPECT_EQ(f.run_status(run_id), "running");
  EXPECT_TRUE(process_alive(*f.fake().pid(0)));

  // The active run with its turn known: interrupted at the server and ended before the command returns.
  ASSERT_TRUE(interrupt_workbench_run(f.app(), run_id));
  // Read without a wait, as the status must be final once the command has returned. The request to
  // the server is polled for, since the fake logs it in its own time.
  EXPECT_EQ(f.run_status(run_id), "interrupted");
  EXPECT_EQ(f.run_summary(run_id), "Run interrupted by user.");
  EXPECT_TRUE(wait_until([&] { return !f.fake().requests(0, "turn/interrupt").empty(); }));
  EXPECT_EQ(f.fake().requests(0, "turn/interrupt").at(0)["params"], Json({{"threadId", "thr-1"}, {"turnId", "turn-1"}}));
  // Interrupting twice is an error: the first call has already ended the run.
  EXPECT_EQ(interrupt_workbench_run(f.app(), run_id).error(), "Run is not active");
}

TEST(WorkbenchInterruptCommand, WaitsForAFinishAnotherThreadHasBegun) {
  // The reader may see the cancel flag and finish the run first: the command still returns only once the
  // run has ended.
  RuntimeFixture f(turn_script(Json::array()));
  f.sign_in();
  Workbench workbench = f.add_workbench();
  std::string run_id = running_run(f, workbench);
  auto session = f.session_of(workbench);
  std::optional<ActiveWorkbenchRun> claimed;
  // Claims the finish from the test's thread, as the reader would. The interrupt then finds the
  // finish taken and can only wait for the run to be released.
  ASSERT_TRUE(change_run(*session, "a finish", [&](RunState& state) { return claim_finish(state, claimed); }));
  // Atomic because the interrupting thread writes it while the test reads it.
  std::atomic<bool> returned{false};
  std::thread interrupt([&] {
    EXPECT_TRUE(interrupt_workbench_run(f.app(), run_id));
    returned = true;
  });
  // Gives a command that does not wait enough time to return and set the flag, which the next line
  // would catch.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(returned);
  // The state changes before the wake-up, so that a waiter that wakes finds the run released. The
  // test stands in for the finishing thread and so has to notify as well.
  ASSERT_TRUE(change_run(*session, "the end of a finish", [&](RunState& state) { return release_run(state, run_id); }));
  session->run_released.notify_all();
  // Once joined, the thread has surely stored its flag, so the last check needs no polling.
  interrupt.join();
  EXPECT_TRUE(returned);
}

TEST(WorkbenchInterruptCommand, ARunStillStartingIsFlaggedAndEndsAtItsNextStep) {
  // The server holds its turn/start answer until the test lets it go.
  Json rules = turn_script(Json::array())["on"];
  // Put in front of the scripted steps, so the usual answer still follows once the file "go"
  // exists.
  rules["turn/start"].insert(rules["turn/start"].begin(), Json{{"await_file", "go"}});
  RuntimeFixture f(Json{{"on", rules}});
  f.sign_in();
  Workbench workbench = f.add_workbench();
  auto started = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "Go"});
  ASSERT_TRUE(started);
  // From here on the request is out and the turn's id is unknown, which is the state the test is
  // after.
  ASSERT_TRUE(wait_until([&] { return !f.fake().requests(0, "turn/start").empty(); }));
  // Unlike the interrupt of a run whose turn is known, this one returns with the run still open
  // and leaves an interim summary in the answer's metadata.
  ASSERT_TRUE(interrupt_workbench_run(f.app(), started->run.id));
  EXPECT_EQ(f.message_metadata(started->assistant_message.id)["summary"], "Stopping Codex run...");
  // Released only after the interim summary was read, because the run's end replaces it.
  f.fake().release("go");
  ASSERT_TRUE(f.wait_run_final(started->run.id));
  EXPECT_EQ(f.run_status(started->run.id), "interrupted");
  EXPECT_EQ(f.run_summary(started->run.id), "Run interrupted by user.");
}

TEST(WorkbenchSteerCommand, RefusesInOrderThenSendsAndStoresTheSteer) {
  Json rules = turn_script(Json::array())["on"];
  // The key with "#1" serves the first steer, the plain key those after it: one refusal, then
  // success.
  rules["turn/steer#1"] = Json::array({Json{{"reply_error", {{"code", -32600}, {"message", "turn ended"}}}}});
  rules["turn/steer"] = Json::array({reply(Json::object())});
  RuntimeFixture f(Json{{"on", rules}});
  Workbench workbench = f.add_workbench();
  Workbench other_folder = f.add_workbench("other");
  Workbench unlinked = f.add_workbench("unlinked");
  // An empty workspace reference takes the folder away again.
  ASSERT_TRUE(update_workbench_workspace(f.db().guarded(), unlinked.id, "unlinked", WorkbenchWorkspaceRef{}));

  // Signed out comes first, whatever the ids name.
  EXPECT_EQ(steer_workbench_run(f.app(), "x", "y", "more").error(), "Sign in with ChatGPT in Workbench before steering Codex.");
  // Signing in waits until here so that the call above could meet the signed-out refusal.
  f.sign_in();
  auto chat = insert_workbench_chat(f.db().guarded(), workbench.id, "Chat");
  auto second = insert_workbench_chat(f.db().guarded(), workbench.id, "Second");
  ASSERT_TRUE(chat && second);

  struct Case {
    std::string workbench_id, chat_id, error;
  };
  // Each row gets past the checks the rows before it fail: the Workbench exists, then the chat,
  // then the chat belongs to the folder, then there is a turn. The first two rows pair one bad id
  // with a good one, since their errors read alike.
  const std::vector<Case> before_run = {
      {"x", chat->id, "Query returned no rows"},
      {workbench.id, "y", "Query returned no rows"},
      {unlinked.id, chat->id, "Workbench chat does not belong to this folder."},
      {other_folder.id, chat->id, "Workbench chat does not belong to this folder."},
      {workbench.id, chat->id, "No active Codex turn is available to steer."},
  };
  for (const Case& c : before_run) EXPECT_EQ(steer_workbench_run(f.app(), c.workbench_id, c.chat_id, "more").error(), c.error);

  // The run belongs to the first chat, so the second one passes the folder check and fails only
  // for lacking the turn.
  auto started = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "Go", .chat_id = chat->id});
  ASSERT_TRUE(started);
  ASSERT_TRUE(wait_until([&] {
    auto session = f.session_of(workbench);
    return session && (*session->run.lock())->turn_id.has_value();
  }));
  EXPECT_EQ(steer_workbench_run(f.app(), workbench.id, second->id, "more").error(),
            "This Workbench chat does not have the active Codex turn.");
  // A refused steer stores nothing.
  size_t stored = list_workbench_messages(f.db().guarded(), chat->id)->size();
  EXPECT_EQ(steer_workbench_run(f.app(), workbench.id, chat->id, "more").error(),
            R"(Codex App Server error: {"code":-32600,"message":"turn ended"})");
  EXPECT_EQ(list_workbench_messages(f.db().guarded(), chat->id)->size(), stored);

  // The blanks around the text must survive both in the stored message and in what is sent;
  // nothing is trimmed.
  auto steered = steer_workbench_run(f.app(), workbench.id, chat->id, " more ");
  ASSERT_TRUE(steered) << steered.error();
  EXPECT_EQ(steered->user_message.content, " more ");
  // Compared as text, so the order of the keys counts as well.
  EXPECT_EQ(*steered->user_message.metadata,
            R"({"kind":"steer","steerRunId":")" + started->run.id + R"(","steerTurnId":"turn-1"})");
  auto messages = *list_workbench_messages(f.db().guarded(), chat->id);
  EXPECT_EQ(messages.size(), stored + 1);
  EXPECT_EQ(messages.back().id, steered->user_message.id);
  // Takes the last request, as the refused steer was logged before it. expectedTurnId ties the
  // steer to the turn the run knew when it was sent.
  EXPECT_EQ(f.fake().requests(0, "turn/steer").back()["params"],
            Json({{"expectedTurnId", "turn-1"}, {"input", Json::array({{{"text", " more "}, {"type", "text"}}})},
                  {"threadId", "thr-1"}}));
}

namespace {

// What the steer tests need to know of a run; answer_id names the assistant message that carries
// the steer marks.
struct LiveRun {
  std::string chat_id;
  std::string run_id;
  std::string answer_id;
};

// A run in a new chat of the Workbench, once its turn is known and its live answer reads `text`.
LiveRun run_reading(RuntimeFixture& f, const Workbench& workbench, const std::string& text) {
  auto chat = insert_workbench_chat(f.db().guarded(), workbench.id, "Chat");
  EXPECT_TRUE(chat);
  auto started = begin_workbench_run(f.app(), {.workbench_id = workbench.id, .content = "Go", .chat_id = chat->id});
  EXPECT_TRUE(started) << started.error();
  // Both conditions matter: a steer needs the turn's id, and its mark records the length of the
  // text so far, so a steer sent before the delta arrived would give another number.
  EXPECT_TRUE(wait_until([&] {
    auto session = f.session_of(workbench);
    if (!session) return false;
    auto live = session->live_message.lock();
    // The lock may fail and the message may not exist yet, so both are tested before the content
    // is read.
    return live && (*live)->has_value() && (**live)->content == text && (*session->run.lock())->turn_id.has_value();
  }));
  return {chat->id, started->run.id, started->assistant_message.id};
}

}  // namespace

TEST(WorkbenchSteerCommand, NotesInTheAnswerWhereEachSteerWasSent) {
  // The answer's text so far holds a character outside the basic plane: the page counts it as two.
  Json turn = Json::array({notify("item/agentMessage/delta", {{"delta", "Looking \xF0\x9F\x94\x8D"}})});
  Json rules = turn_script(turn)["on"];
  // The first steer is answered without any new text, so the second is sent at the same point. The
  // second answer brings " yarn" and ends the turn.
  rules["turn/steer#1"] = Json::array({reply(Json::object())});
  rules["turn/steer"] = Json::array({reply(Json::object()), notify("item/agentMessage/delta", {{"delta", " yarn"}}),
                                     completed_turn()});
  RuntimeFixture f(Json{{"on", rules}});
  f.sign_in();
  Workbench workbench = f.add_workbench();
  LiveRun run = run_reading(f, workbench, "Looking \xF0\x9F\x94\x8D");
  const std::string& answer = run.answer_id;

  // The mark's length is 10: "Looking " makes 8 and the character after it 2. Counting UTF-8 bytes
  // would give 12, counting code points 9.
  auto first = steer_workbench_run(f.app(), workbench.id, run.chat_id, "use npm");
  ASSERT_TRUE(first) << first.error();
  // Stored at once, before the run writes the message at its own pace.
  EXPECT_EQ(f.message_metadata(answer)["steerMarks"],
            Json::array({{{"blockCount", 1}, {"messageId", first->user_message.id}, {"textLength", 10}}}));
  auto second = steer_workbench_run(f.app(), workbench.id, run.chat_id, "use yarn");
  ASSERT_TRUE(second) << second.error();
  // By the end the text is 15 long, yet the second mark must still read 10, the length when that
  // steer was sent.
  ASSERT_TRUE(f.wait_run_final(run.run_id));

  // The marks stay through the run's end, in the order the steers were sent.
  Json metadata = f.message_metadata(answer);
  EXPECT_EQ(metadata["status"], "completed");
  EXPECT_EQ(metadata["steerMarks"],
            Json::array({{{"blockCount", 1}, {"messageId", first->user_message.id}, {"textLength", 10}},
                         {{"blockCount", 1}, {"messageId", second->user_message.id}, {"textLength", 10}}}));
  EXPECT_EQ(f.message_content(answer), "Looking \xF0\x9F\x94\x8D yarn");
}

TEST(WorkbenchSteerCommand, AMarkKeepsWhenTheTurnEndsBeforeTheSteerIsAnswered) {
  Json rules = turn_script(Json::array({notify("item/agentMessage/delta", {{"delta", "Working"}})}))["on"];
  // The turn ends (and its answer is written) while the steer waits for its answer.
  rules["turn/steer"] = Json::array({completed_turn(), Json{{"sleep_ms", 400}}, reply(Json::object())});
  RuntimeFixture f(Json{{"on", rules}});
  f.sign_in();
  Workbench workbench = f.add_workbench();
  LiveRun run = run_reading(f, workbench, "Working");
  // Returns about 400 ms after the turn's end, so the mark has to reach an answer that may already
  // be in its final form.
  auto steered = steer_workbench_run(f.app(), workbench.id, run.chat_id, "faster");
  ASSERT_TRUE(steered) << steered.error();
  ASSERT_TRUE(f.wait_run_final(run.run_id));
  Json metadata = f.message_metadata(run.answer_id);
  // Adding the mark must not undo the end of the run: the final status and the mark stand side by
  // side in the same metadata.
  EXPECT_EQ(metadata["status"], "completed");
  EXPECT_EQ(metadata["steerMarks"],
            Json::array({{{"blockCount", 1}, {"messageId", steered->user_message.id}, {"textLength", 7}}}));
}
