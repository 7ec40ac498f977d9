#pragma once
// The run of one Workbench session as a state machine: which run holds the session and where it stands,
// its turn, the approvals it waits on, the turns whose late notifications are dropped and the progress
// marks of the stall watchdog and the session's last activity. Only the transition functions below change it, each under the session's one
// run lock; an event that does not fit the phase changes nothing and says why (`Transition::dropped`),
// and the session logs that line.
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "workbench/store/workbench_record.h"
#include "workbench/workspace/run_snapshot.h"

inline constexpr const char* run_not_active_text = "Run is not active";
inline constexpr const char* open_runs_auto_approve_text = "Open Workbench runs auto-approve and cannot be approved manually.";
inline constexpr const char* no_pending_approval_text = "No pending approval for this run.";

using SteadyTime = std::chrono::steady_clock::time_point;

struct RunProgress {
  // Written as RFC 3339 text only when it is read (`visible_progress_text`): marks come with every line.
  std::chrono::system_clock::time_point last_visible_progress_at;
  std::optional<std::string> last_active_item_id;
  std::optional<std::string> noted_item_id;  // the item whose block carries the still-running note
  SteadyTime last_stdout_at;
  SteadyTime last_visible_progress;
  std::optional<SteadyTime> last_item_completed;
  bool stall_notified = false;
};
// The time of the last visible progress as RFC 3339 text, UTC.
[[nodiscard]] std::string visible_progress_text(const RunProgress& progress);
// The values of a server start or a turn start: both instants and the time text now.
[[nodiscard]] RunProgress fresh_run_progress();

struct ActiveWorkbenchRun {
  Workbench workbench;
  std::string run_id;
  std::string chat_id;
  std::string assistant_message_id;
  std::string model;
  std::string reasoning_effort;
  std::string access_mode;
  // Shared and never changed after the turn start, so that copies of the run stay cheap.
  std::shared_ptr<const WorkspaceSnapshot> files_before;
  std::shared_ptr<std::atomic<bool>> cancel_requested;
};

// A server request of the active run that waits for the user.
struct WorkbenchApproval {
  std::string provider = "codex";
  std::string method;
  std::string summary;
  std::optional<std::string> approval_id;
  SortedJson request_id;  // as received: a number or a text
  SortedJson params;
};

// idle: no run. starting: the run holds the session, its turn is being started. running: the turn runs.
// awaiting_approval: server requests wait for the user. interrupting: the user stopped a run whose turn
// is not known yet; it ends at its next step. finishing: one finish ends it; nothing else may.
enum class RunPhase { idle, starting, running, awaiting_approval, interrupting, finishing };
[[nodiscard]] std::string_view phase_name(RunPhase phase);

struct RunState {
  RunPhase phase = RunPhase::idle;
  std::optional<ActiveWorkbenchRun> run;  // in every phase but idle
  std::optional<std::string> turn_id;
  // "turn/started" was seen for the run's turn: from then on the notifications alone set and clear the
  // turn's id, and only then does turn work that names no turn belong to the run.
  bool turn_announced = false;
  // Turns whose runs ended here while the server still ran them.
  std::set<std::string> retired_turns;
  std::deque<WorkbenchApproval> approvals;
  RunProgress progress;
  // The session's last output or use, for the idle reaper.
  SteadyTime last_activity = std::chrono::steady_clock::now();
};

// What a transition did; `dropped` holds why an event that does not fit the phase changed nothing.
struct Transition {
  std::optional<std::string> dropped;
  [[nodiscard]] bool accepted() const { return !dropped; }
};

// A run holds the session (any phase but idle) and is not being finished.
[[nodiscard]] bool run_is_live(const RunState& state);
[[nodiscard]] bool run_is(const RunState& state, const std::string& run_id);

// idle -> starting: the run takes the session; the turn, approvals and progress start afresh.
[[nodiscard]] Transition begin_run(RunState& state, ActiveWorkbenchRun run);
// The reply of "turn/start" names the turn: kept unless "turn/started" already did, or the run is gone.
[[nodiscard]] Transition note_turn_reply(RunState& state, const std::string& run_id, const std::string& turn_id);
// "turn/started": starting -> running, and the turn is the run's. A turn that starts while its run is
// being finished is retired at once.
[[nodiscard]] Transition turn_started(RunState& state, const std::optional<std::string>& turn_id);
// "turn/completed": the turn's id is let go; the caller then finishes the run.
[[nodiscard]] Transition turn_completed(RunState& state);
// Whether a notification belongs to the run: not when it names a retired turn ("turn/completed" of such a
// turn lets it go), nor when it is turn work that names no turn while no announced turn runs.
[[nodiscard]] Transition admit_notification(RunState& state, std::string_view method, bool turn_work,
                                            const std::string* turn_id);

// A server request for consent: queued (starting/running -> awaiting_approval) while a live run holds
// the session; dropped otherwise, and the caller declines it.
[[nodiscard]] Transition queue_approval(RunState& state, WorkbenchApproval approval);
// The user's answer to run `run_id`: the oldest approval leaves the queue into `taken`; an empty queue
// goes back to running. Dropped with the command's error text when the run or an approval is missing.
[[nodiscard]] Transition take_approval(RunState& state, const std::string& run_id,
                                       std::optional<WorkbenchApproval>& taken);
// The user interrupts run `run_id`: -> interrupting. `turn_known` tells whether its turn can be
// interrupted at once.
[[nodiscard]] Transition begin_interrupt(RunState& state, const std::string& run_id, bool& turn_known);

// Any live phase -> finishing; `claimed` receives the run. Dropped when no run holds the session or
// another finish has it.
[[nodiscard]] Transition claim_finish(RunState& state, std::optional<ActiveWorkbenchRun>& claimed);
// While finishing: the turn is retired and the approvals leave the state (the caller declines them).
[[nodiscard]] std::deque<WorkbenchApproval> retire_run_turn(RunState& state);
// finishing -> idle once the finish of `run_id` is done.
[[nodiscard]] Transition release_run(RunState& state, const std::string& run_id);
// A start of `run_id` that failed: -> idle, its turn and approvals (for the caller to decline) let go.
// Dropped while another run holds the session or a finish has it.
[[nodiscard]] Transition abandon_start(RunState& state, const std::string& run_id,
                                       std::deque<WorkbenchApproval>& dropped_approvals);

// The stalled notice of the watchdog, once until visible progress comes; `progress_at` receives the last
// visible progress. Dropped when it was given already.
[[nodiscard]] Transition note_stall(RunState& state, std::string& progress_at);
void note_still_running(RunState& state, const std::string& item_id);

// Progress marks; they fit every phase.
void mark_stdout(RunState& state, SteadyTime now);
void mark_activity(RunState& state, SteadyTime now);
// No run holds the session and nothing happened on it for `idle_limit` (an instant after now counts as
// activity): the idle reaper may stop it.
[[nodiscard]] bool session_is_idle_for(const RunState& state, SteadyTime now, std::chrono::milliseconds idle_limit);
void mark_visible_progress(RunState& state, const std::optional<std::string>& item_id);
void mark_item_completed(RunState& state, const std::optional<std::string>& item_id);
void track_item(RunState& state, const std::optional<std::string>& item_id);
