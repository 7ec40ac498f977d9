/*
 * Each transition checks the phase and the run id first, then changes the state, and reports a
 * refusal as text in place of an error. A run normally goes from `begin_run` through its turn and
 * approvals to `claim_finish`, `retire_run_turn` and `release_run`; a failed start leaves through
 * `abandon_start`. Retired turn ids outlive the run, so notifications that arrive late are still
 * recognized while the next run holds the session. Nothing here locks, sends or logs: approvals
 * taken out of the state are handed to the caller.
 */
#include "workbench/runtime/run_state.h"

#include <fmt/format.h>

#include "codex/protocol.h"
#include "core/time.h"

namespace {

constexpr std::string_view completed_method = codex::method::turn_completed;

std::string no_run() { return "no run holds the session"; }
std::string being_finished(const RunState& state) {
  return fmt::format("run {} is being finished", state.run ? state.run->run_id : std::string());
}
std::string other_run(const RunState& state, const std::string& run_id) {
  if (!state.run) return fmt::format("run {} does not hold the session: {}", run_id, no_run());
  return fmt::format("run {} does not hold the session: run {} does", run_id, state.run->run_id);
}

// A filled `dropped` is what makes `accepted()` false; the plain `{}` returned elsewhere means
// accepted.
Transition drop(std::string why) { return Transition{std::move(why)}; }

// Back to idle: nothing of the run is left but the retired turns.
void to_idle(RunState& state) {
  // Approvals are not cleared here: both ways to idle take them out beforehand, and `begin_run`
  // clears them again.
  state.phase = RunPhase::idle;
  state.run.reset();
  state.turn_id.reset();
  state.turn_announced = false;
}

}  // namespace

// Sets both clocks: steady time for measuring intervals, which a changed wall clock cannot
// disturb, and system time for the text shown to people. No item is active, completed or noted
// yet, and the stall notice is armed.
RunProgress fresh_run_progress() {
  auto now = std::chrono::steady_clock::now();
  RunProgress progress;
  progress.last_visible_progress_at = std::chrono::system_clock::now();
  progress.last_stdout_at = now;
  progress.last_visible_progress = now;
  return progress;
}

std::string visible_progress_text(const RunProgress& progress) {
  return rfc3339_text(progress.last_visible_progress_at);
}

std::string_view phase_name(RunPhase phase) {
  switch (phase) {
    case RunPhase::idle: return "idle";
    case RunPhase::starting: return "starting";
    case RunPhase::running: return "running";
    case RunPhase::awaiting_approval: return "awaiting approval";
    case RunPhase::interrupting: return "interrupting";
    case RunPhase::finishing: return "finishing";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new phase is not named above.
  return "unknown";
}

bool run_is_live(const RunState& state) {
  // An interrupted run still counts as live until a finish claims it.
  return state.phase != RunPhase::idle && state.phase != RunPhase::finishing;
}

bool run_is(const RunState& state, const std::string& run_id) { return state.run && state.run->run_id == run_id; }

// `retired_turns` and `last_activity` are left alone, since they belong to the session and not to
// one run.
Transition begin_run(RunState& state, ActiveWorkbenchRun run) {
  if (state.phase != RunPhase::idle)
    return drop(fmt::format("run {} holds the session", state.run ? state.run->run_id : std::string()));
  state.phase = RunPhase::starting;
  state.run = std::move(run);
  state.turn_id.reset();
  state.turn_announced = false;
  state.approvals.clear();
  state.progress = fresh_run_progress();
  return {};
}

// The reply and the notifications may come in either order. Reply "t1" first: the id is kept, and
// "turn/started" confirms it later. "turn/started" and "turn/completed" first: the id is already
// cleared, and the late reply does not bring it back.
Transition note_turn_reply(RunState& state, const std::string& run_id, const std::string& turn_id) {
  if (!run_is_live(state) || !run_is(state, run_id)) {
    // Both branches refuse; this one just gives the more exact reason.
    if (state.phase == RunPhase::finishing && run_is(state, run_id)) return drop(being_finished(state));
    return drop(other_run(state, run_id));
  }
  // Once "turn/started" was seen the turn may have ended already: its id is the notifications' to keep.
  if (!state.turn_announced) state.turn_id = turn_id;
  return {};
}

Transition turn_started(RunState& state, const std::optional<std::string>& turn_id) {
  if (state.phase == RunPhase::idle) return drop(no_run());
  if (state.phase == RunPhase::finishing) {
    // The one change made by a refused start: the turn belongs to a run that is ending, so its
    // later notifications have to be recognized and dropped.
    if (turn_id) state.retired_turns.insert(*turn_id);
    return drop(being_finished(state));
  }
  if (turn_id) {
    state.turn_id = turn_id;
    state.turn_announced = true;
  }
  // Other phases stay: a run that is waiting for approval or being interrupted must not fall back
  // to running because its turn was announced.
  if (state.phase == RunPhase::starting) state.phase = RunPhase::running;
  return {};
}

Transition turn_completed(RunState& state) {
  if (state.phase == RunPhase::idle) return drop(no_run());
  // `turn_announced` stays true, which keeps a late "turn/start" reply from restoring the id. With
  // the id gone, `retire_run_turn` has nothing to retire for a turn that ended by itself.
  state.turn_id.reset();
  return {};
}

// A named turn is checked against the retired ones only, not against the current `turn_id`. With
// "t1" retired, an item notification of "t1" is dropped and the id stays; "turn/completed" of "t1"
// is dropped too, but also removes the id, so the set does not keep turns that have ended.
Transition admit_notification(RunState& state, std::string_view method, bool turn_work, const std::string* turn_id) {
  if (!turn_id) {
    if (turn_work && !state.turn_announced) return drop("turn work that names no turn while no announced turn runs");
    return {};
  }
  auto retired = state.retired_turns.find(*turn_id);
  if (retired == state.retired_turns.end()) return {};
  if (method == completed_method) state.retired_turns.erase(retired);
  return drop(fmt::format("late notification of ended turn {}", *turn_id));
}

Transition queue_approval(RunState& state, WorkbenchApproval approval) {
  if (state.phase == RunPhase::idle) return drop(no_run());
  if (state.phase == RunPhase::finishing) return drop(being_finished(state));
  state.approvals.push_back(std::move(approval));
  // An approval that arrives while the run is interrupting is queued, but the phase stays, so the
  // interrupt is not lost.
  if (state.phase == RunPhase::starting || state.phase == RunPhase::running) state.phase = RunPhase::awaiting_approval;
  return {};
}

Transition take_approval(RunState& state, const std::string& run_id, std::optional<WorkbenchApproval>& taken) {
  // The session's queue belongs to the run it is running: a request of another run is never answered.
  if (!run_is_live(state) || !run_is(state, run_id)) return drop(run_not_active_text);
  // Tested before the queue, so an open run gets this text even when nothing is pending.
  if (state.run->access_mode == "open") return drop(open_runs_auto_approve_text);
  if (state.approvals.empty()) return drop(no_pending_approval_text);
  taken = std::move(state.approvals.front());
  state.approvals.pop_front();
  // With two approvals queued, the first answer leaves the phase at awaiting approval and the
  // second returns it to running. An interrupting run stays interrupting.
  if (state.approvals.empty() && state.phase == RunPhase::awaiting_approval) state.phase = RunPhase::running;
  return {};
}

Transition begin_interrupt(RunState& state, const std::string& run_id, bool& turn_known) {
  // Set before the checks, so a refused interrupt never leaves an old true with the caller.
  turn_known = false;
  // Also covers idle, where no run is held and so no id matches.
  if (!run_is(state, run_id)) return drop(other_run(state, run_id));
  if (state.phase == RunPhase::finishing) return drop(being_finished(state));
  state.phase = RunPhase::interrupting;
  turn_known = state.turn_id.has_value();
  return {};
}

Transition claim_finish(RunState& state, std::optional<ActiveWorkbenchRun>& claimed) {
  if (state.phase == RunPhase::idle) return drop(no_run());
  if (state.phase == RunPhase::finishing) return drop(fmt::format("run {} is already being finished", state.run->run_id));
  state.phase = RunPhase::finishing;
  // Copied, not moved: `release_run` and the refusal texts still need the run's id while the
  // finish is under way.
  claimed = state.run;
  return {};
}

// Moves the turn id into the retired set and empties the queue in one step, so no later answer can
// find an approval of the ending run. The phase is left to `release_run`.
std::deque<WorkbenchApproval> retire_run_turn(RunState& state) {
  state.turn_announced = false;
  if (state.turn_id) state.retired_turns.insert(*std::exchange(state.turn_id, std::nullopt));
  return std::exchange(state.approvals, {});
}

Transition release_run(RunState& state, const std::string& run_id) {
  // The id check keeps a finish from freeing the session while a different run holds it.
  if (state.phase != RunPhase::finishing || !run_is(state, run_id)) return drop(other_run(state, run_id));
  to_idle(state);
  return {};
}

Transition abandon_start(RunState& state, const std::string& run_id, std::deque<WorkbenchApproval>& dropped_approvals) {
  // Nothing is left to undo, so this counts as accepted and `dropped_approvals` is untouched.
  if (state.phase == RunPhase::idle) return {};
  if (!run_is(state, run_id)) return drop(other_run(state, run_id));
  if (state.phase == RunPhase::finishing) return drop(being_finished(state));
  // Must come before `to_idle`, which would leave the approvals behind in an idle state.
  dropped_approvals = std::exchange(state.approvals, {});
  to_idle(state);
  return {};
}

// Gives its notice once; `mark_visible_progress` arms it again. `progress_at` is written only when
// the notice is accepted.
Transition note_stall(RunState& state, std::string& progress_at) {
  if (state.progress.stall_notified) return drop("the stall was noticed already");
  state.progress.stall_notified = true;
  state.progress.noted_item_id.reset();
  progress_at = visible_progress_text(state.progress);
  return {};
}

void note_still_running(RunState& state, const std::string& item_id) { state.progress.noted_item_id = item_id; }

void mark_stdout(RunState& state, SteadyTime now) { state.progress.last_stdout_at = now; }

void mark_activity(RunState& state, SteadyTime now) { state.last_activity = now; }

// With a limit of 60 s and the last activity at 100 s, the answer is false at 159 s and true at
// 160 s. A held run makes it false however long the session has been quiet.
bool session_is_idle_for(const RunState& state, SteadyTime now, std::chrono::milliseconds idle_limit) {
  return !state.run && state.last_activity <= now && now - state.last_activity >= idle_limit;
}

void mark_visible_progress(RunState& state, const std::optional<std::string>& item_id) {
  RunProgress& progress = state.progress;
  progress.last_visible_progress = std::chrono::steady_clock::now();
  progress.last_visible_progress_at = std::chrono::system_clock::now();
  progress.stall_notified = false;
  progress.noted_item_id.reset();
  // Progress that names no item keeps the last known one.
  if (item_id) progress.last_active_item_id = item_id;
}

// Neither the visible progress marks nor `stall_notified` change here, so a completed item alone
// does not arm the stall notice again.
void mark_item_completed(RunState& state, const std::optional<std::string>& item_id) {
  RunProgress& progress = state.progress;
  progress.last_item_completed = std::chrono::steady_clock::now();
  if (item_id) progress.last_active_item_id = item_id;
  progress.noted_item_id.reset();
}

void track_item(RunState& state, const std::optional<std::string>& item_id) {
  if (!item_id) return;
  RunProgress& progress = state.progress;
  // Must compare before the assignment below. If "a" is active and noted, tracking "a" again keeps
  // the note's mark, while tracking "b" clears it.
  if (progress.last_active_item_id != item_id) progress.noted_item_id.reset();
  progress.last_active_item_id = item_id;
}
