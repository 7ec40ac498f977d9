// The run state machine of a session: every phase against every event, the filter of late notifications
// and the log line of a dropped event.
#include <gtest/gtest.h>

#include <functional>

#include "workbench/runtime/run_state.h"
#include "workbench/runtime/workbench_session.h"

namespace {

using P = RunPhase;

// With "default" access approvals wait for an answer; tests pass "open" for a run that approves by
// itself.
ActiveWorkbenchRun run_named(const std::string& id, const std::string& access_mode = "default") {
  ActiveWorkbenchRun run;
  run.run_id = id;
  run.chat_id = "chat";
  run.access_mode = access_mode;
  return run;
}

// The method is the same for all of them; tests tell approvals apart by their id.
WorkbenchApproval approval_named(const std::string& id) {
  WorkbenchApproval approval;
  approval.method = "item/commandExecution/requestApproval";
  approval.approval_id = id;
  return approval;
}

// A state of run "r1" in `phase`, reached through the transitions themselves.
RunState state_in(RunPhase phase) {
  // A default-built state is idle. The other phases are reached by walking on from there, so each
  // holds what a real run would hold: run "r1", from running on also turn "t1", and while awaiting
  // approval the single approval "a1". The rows of the table below rely on these ids.
  RunState state;
  if (phase == P::idle) return state;
  EXPECT_TRUE(begin_run(state, run_named("r1")).accepted());
  if (phase == P::starting) return state;
  EXPECT_TRUE(turn_started(state, std::string("t1")).accepted());
  if (phase == P::awaiting_approval) {
    EXPECT_TRUE(queue_approval(state, approval_named("a1")).accepted());
  }
  bool known = false;
  // Interrupting and finishing are both entered from running, so neither state has an approval
  // queued.
  if (phase == P::interrupting) {
    EXPECT_TRUE(begin_interrupt(state, "r1", known).accepted());
  }
  std::optional<ActiveWorkbenchRun> claimed;
  if (phase == P::finishing) {
    EXPECT_TRUE(claim_finish(state, claimed).accepted());
  }
  // Catches a walk that ended elsewhere, which would make a table row test the wrong starting
  // phase.
  EXPECT_EQ(state.phase, phase);
  return state;
}

// Phase and acceptance are kept apart because an accepted event may leave the phase as it was, as
// "turn/completed" does while running.
struct Outcome {
  RunPhase after;
  bool accepted;
};

// One event with its expected result in each phase. `apply` changes the state it is given, so it
// needs a fresh one for every phase.
struct Row {
  const char* event;
  std::function<Transition(RunState&)> apply;
  // By phase: idle, starting, running, awaiting approval, interrupting, finishing.
  std::array<Outcome, 6> outcomes;
};

// The same index picks the starting phase here and the column in Row::outcomes, so both must keep
// this order.
constexpr std::array<RunPhase, 6> phases = {P::idle, P::starting, P::running, P::awaiting_approval, P::interrupting,
                                            P::finishing};

}  // namespace

// Crosses each event with each phase, so a new phase needs a column in every row and a new event
// needs a full row.
TEST(WorkbenchRunState, EveryPhaseAgainstEveryEvent) {
  const Outcome drop_idle{P::idle, false};
  const Outcome drop_finishing{P::finishing, false};
  // "turn/completed" is accepted in every phase but idle and never moves the phase. A run enters
  // finishing only through the "finish" row and leaves it only through "end of the finish".
  const std::vector<Row> rows = {
      {"begin another run", [](RunState& s) { return begin_run(s, run_named("r2")); },
       {{{P::starting, true}, {P::starting, false}, {P::running, false}, {P::awaiting_approval, false},
         {P::interrupting, false}, drop_finishing}}},
      {"turn/start reply", [](RunState& s) { return note_turn_reply(s, "r1", "t2"); },
       {{drop_idle, {P::starting, true}, {P::running, true}, {P::awaiting_approval, true}, {P::interrupting, true},
         drop_finishing}}},
      {"turn/start reply of another run", [](RunState& s) { return note_turn_reply(s, "r2", "t2"); },
       {{drop_idle, {P::starting, false}, {P::running, false}, {P::awaiting_approval, false},
         {P::interrupting, false}, drop_finishing}}},
      {"turn/started", [](RunState& s) { return turn_started(s, std::string("t9")); },
       {{drop_idle, {P::running, true}, {P::running, true}, {P::awaiting_approval, true}, {P::interrupting, true},
         drop_finishing}}},
      {"turn/completed", turn_completed,
       {{drop_idle, {P::starting, true}, {P::running, true}, {P::awaiting_approval, true}, {P::interrupting, true},
         {P::finishing, true}}}},
      {"approval request", [](RunState& s) { return queue_approval(s, approval_named("a2")); },
       {{drop_idle, {P::awaiting_approval, true}, {P::awaiting_approval, true}, {P::awaiting_approval, true},
         {P::interrupting, true}, drop_finishing}}},
      {"approval answer", [](RunState& s) {
         // Only awaiting approval holds something to take. Its single approval "a1" is the last
         // one, so the run goes back to running.
         std::optional<WorkbenchApproval> taken;
         return take_approval(s, "r1", taken);
       },
       {{drop_idle, {P::starting, false}, {P::running, false}, {P::running, true}, {P::interrupting, false},
         drop_finishing}}},
      {"interrupt", [](RunState& s) {
         // A repeated interrupt is accepted and changes no phase, but one that comes during the
         // finish is dropped.
         bool known = false;
         return begin_interrupt(s, "r1", known);
       },
       {{drop_idle, {P::interrupting, true}, {P::interrupting, true}, {P::interrupting, true},
         {P::interrupting, true}, drop_finishing}}},
      {"interrupt of another run", [](RunState& s) {
         bool known = false;
         return begin_interrupt(s, "r2", known);
       },
       {{drop_idle, {P::starting, false}, {P::running, false}, {P::awaiting_approval, false},
         {P::interrupting, false}, drop_finishing}}},
      {"finish", [](RunState& s) {
         // The claim succeeds once: a second finish finds the phase already finishing and is
         // dropped, so two callers cannot both end the run.
         std::optional<ActiveWorkbenchRun> claimed;
         return claim_finish(s, claimed);
       },
       {{drop_idle, {P::finishing, true}, {P::finishing, true}, {P::finishing, true}, {P::finishing, true},
         drop_finishing}}},
      {"end of the finish", [](RunState& s) { return release_run(s, "r1"); },
       {{drop_idle, {P::starting, false}, {P::running, false}, {P::awaiting_approval, false},
         {P::interrupting, false}, {P::idle, true}}}},
      {"failed start", [](RunState& s) {
         // Giving up a start is accepted even when idle, where there is nothing left to release.
         // During the finish it is dropped, because the run then leaves through release_run.
         std::deque<WorkbenchApproval> declined;
         return abandon_start(s, "r1", declined);
       },
       {{{P::idle, true}, {P::idle, true}, {P::idle, true}, {P::idle, true}, {P::idle, true}, drop_finishing}}},
      {"failed start of another run", [](RunState& s) {
         // The other id is refused only while "r1" holds the session; idle holds no run to compare
         // it with.
         std::deque<WorkbenchApproval> declined;
         return abandon_start(s, "r2", declined);
       },
       {{{P::idle, true}, {P::starting, false}, {P::running, false}, {P::awaiting_approval, false},
         {P::interrupting, false}, drop_finishing}}},
  };
  for (const Row& row : rows) {
    for (size_t i = 0; i < phases.size(); ++i) {
      // Built anew for each cell, since the event before has changed the last one.
      RunState state = state_in(phases[i]);
      Transition done = row.apply(state);
      const Outcome& want = row.outcomes[i];
      // All cells fail on the same lines, so the trace names the event and the starting phase.
      SCOPED_TRACE(std::string(row.event) + " while " + std::string(phase_name(phases[i])));
      // Comparing names instead of enum values makes a failure print readable phases.
      EXPECT_EQ(phase_name(state.phase), phase_name(want.after));
      EXPECT_EQ(done.accepted(), want.accepted) << done.dropped.value_or("");
      // A dropped event leaves no mark: the run that holds the session stays.
      if (!done.accepted() && phases[i] != P::idle) {
        EXPECT_TRUE(run_is(state, "r1"));
      }
      // Idle holds nothing of a run.
      if (state.phase == P::idle) {
        EXPECT_FALSE(state.run || state.turn_id || state.turn_announced) << row.event;
        EXPECT_TRUE(state.approvals.empty());
      }
    }
  }
}

TEST(WorkbenchRunState, ApprovalsAnswerOldestFirstAndLeaveWithTheirRun) {
  RunState state = state_in(P::running);
  ASSERT_TRUE(queue_approval(state, approval_named("a1")).accepted());
  ASSERT_TRUE(queue_approval(state, approval_named("a2")).accepted());
  std::optional<WorkbenchApproval> taken;
  ASSERT_TRUE(take_approval(state, "r1", taken).accepted());
  EXPECT_EQ(taken->approval_id, "a1");
  // "a2" is still queued, so taking "a1" does not return the run to running. The phase changes
  // only when the queue is empty.
  EXPECT_EQ(state.phase, P::awaiting_approval);
  // The command's texts, in the order it checks them.
  EXPECT_EQ(take_approval(state, "r2", taken).dropped, run_not_active_text);
  // This run has no approval queued either, yet the text is about open access, so the access mode
  // is checked before the queue.
  RunState open;
  ASSERT_TRUE(begin_run(open, run_named("r1", "open")).accepted());
  EXPECT_EQ(take_approval(open, "r1", taken).dropped, open_runs_auto_approve_text);
  // The right run with "default" access and nothing queued gets past both earlier checks and
  // reaches the last text.
  RunState empty = state_in(P::running);
  EXPECT_EQ(take_approval(empty, "r1", taken).dropped, no_pending_approval_text);

  // The finish retires the turn and hands the approval still waiting over to be declined.
  std::optional<ActiveWorkbenchRun> claimed;
  ASSERT_TRUE(claim_finish(state, claimed).accepted());
  // "a2" is still in the queue here, but once the finish is claimed the user can no longer answer
  // it.
  EXPECT_EQ(take_approval(state, "r1", taken).dropped, run_not_active_text);
  auto declined = retire_run_turn(state);
  // front() needs an element, so the test stops here if nothing was handed over.
  ASSERT_EQ(declined.size(), 1u);
  EXPECT_EQ(declined.front().approval_id, "a2");
  // The ended turn's id is remembered so that notifications still naming it can be recognised in a
  // later run.
  EXPECT_TRUE(state.retired_turns.contains("t1"));
}

TEST(WorkbenchRunState, LateNotificationsOfAnEndedTurnAreDropped) {
  // The filter takes the turn id by pointer, with nullptr for a notification that names none, so
  // the ids need variables of their own.
  const std::string t1 = "t1";
  const std::string t2 = "t2";
  RunState state;
  // Before any turn is announced, turn work that names no turn is an ended turn's; other notices pass.
  EXPECT_FALSE(admit_notification(state, "item/agentMessage/delta", true, nullptr).accepted());
  EXPECT_TRUE(admit_notification(state, "error", false, nullptr).accepted());

  ASSERT_TRUE(begin_run(state, run_named("r1")).accepted());
  ASSERT_TRUE(turn_started(state, t1).accepted());
  // The same call that was dropped above now passes, because turn "t1" has been announced.
  EXPECT_TRUE(admit_notification(state, "item/agentMessage/delta", true, nullptr).accepted());
  // The turn/start reply comes after "turn/started": the notifications keep the turn's id.
  ASSERT_TRUE(note_turn_reply(state, "r1", "t-reply").accepted());
  // Had the reply replaced the id, the finish would retire "t-reply", and late work naming "t1"
  // would get through.
  EXPECT_EQ(state.turn_id, t1);

  std::optional<ActiveWorkbenchRun> claimed;
  // From here the run is finishing, which is the phase that makes the next turn_started refuse
  // "t2".
  ASSERT_TRUE(claim_finish(state, claimed).accepted());
  // A turn that starts while its run is being finished is retired at once.
  EXPECT_FALSE(turn_started(state, t2).accepted());
  (void)retire_run_turn(state);
  ASSERT_TRUE(release_run(state, "r1").accepted());

  // The next run sees nothing of either turn; "turn/completed" lets a retired turn go.
  ASSERT_TRUE(begin_run(state, run_named("r2")).accepted());
  // The three calls depend on their order. The retired id blocks the first; "turn/completed" is
  // itself dropped but removes the id; the third repeats the first call and passes because the id
  // is no longer retired.
  for (const std::string* turn : {&t1, &t2}) {
    EXPECT_FALSE(admit_notification(state, "item/completed", true, turn).accepted());
    EXPECT_FALSE(admit_notification(state, "turn/completed", false, turn).accepted());
    EXPECT_TRUE(admit_notification(state, "item/completed", true, turn).accepted());
  }
  // Run "r2" has no announced turn yet, so unnamed work is still dropped. The announcement of "t1"
  // did not carry over from "r1".
  EXPECT_FALSE(admit_notification(state, "item/completed", true, nullptr).accepted());
}

// Sends one dropped and one accepted event through change_run and compares the complete error
// output.
TEST(WorkbenchRunState, ADroppedEventIsLoggedWithWhatAndWhy) {
  WorkbenchSession session;
  session.workbench_id = "wb-1";
  testing::internal::CaptureStderr();
  // This has to come before the run begins: the session is still idle, which is why the event is
  // dropped.
  auto dropped = change_run(session, "turn/started", [](RunState& s) { return turn_started(s, std::string("t1")); });
  auto accepted = change_run(session, "the start of run r1", [](RunState& s) { return begin_run(s, run_named("r1")); });
  std::string log = testing::internal::GetCapturedStderr();
  // The outer results say whether change_run itself worked; whether the event was accepted is a
  // separate answer inside them.
  ASSERT_TRUE(dropped && accepted);
  EXPECT_FALSE(dropped->accepted());
  EXPECT_TRUE(accepted->accepted());
  // The line holds the workbench id, the event as named by the caller, the phase and the reason.
  // Exact equality also shows that the accepted event logs nothing.
  EXPECT_EQ(log, "[workbench] wb-1: dropped turn/started while idle: no run holds the session\n");
}
