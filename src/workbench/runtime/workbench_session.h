#pragma once
// One Workbench's running Codex App Server with everything the runtime keeps about it: the process, the
// request machinery, the Codex threads of its chats, the run and its streamed message and the recent
// output. Every part has its own lock; the runtime takes them one at a time. Who holds the session, where
// its run stands and when the session was last active is one state machine under the `run` lock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "core/guarded.h"
#include "core/json.h"
#include "workbench/runtime/rpc_pipe.h"
#include "workbench/runtime/run_state.h"
#include "workbench/runtime/runner_process.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/store/workbench_record.h"
#include "workbench/workspace/run_snapshot.h"

// The streaming state of the active run's assistant message.
struct LiveAssistantMessage {
  std::string run_id;
  std::string workbench_id;
  std::string chat_id;
  std::string message_id;
  std::string content;
  std::string pending_text;
  std::string pending_thinking;
  std::string persisted_content;
  std::string persisted_metadata;
  SteadyTime last_flush_at;
  SteadyTime last_persist_at;
  SortedJson metadata = SortedJson::object();
  uint64_t stream_seq = 0;
  // Where blocks stand in metadata["blocks"], so that an event finds its block without a walk of every
  // block so far. While the message is live its blocks are only appended or changed in place; the index
  // covers the first `indexed` of them and is built again when a position no longer holds its block.
  std::unordered_map<std::string, size_t> step_positions;  // item id -> its first step block
  std::optional<size_t> thinking_position;                 // the first thinking block
  size_t indexed = 0;
};

// Output received for a command or file-change item of the active run.
struct ItemOutput {
  std::string item_kind;
  std::string pending_output;
  std::string preview_text;
  SteadyTime last_flush_at;
  bool preview_truncated = false;
};

// A line of standard output for the stall record. Kept as read and written as compact JSON only when the
// record is made (`stdout_tail_text`): lines come fast, records seldom. A long line is written at once.
struct StdoutTailLine {
  std::string text;
  bool valid_utf8 = true;
  bool written = false;  // `text` is the entry itself
};

struct WorkbenchSession {
  std::string workbench_id;
  std::filesystem::path folder_path;
  SharedChild child = std::make_shared<Guarded<std::optional<ChildProcess>>>();
  RpcPipe rpc;
  Guarded<std::map<std::string, std::string>> thread_ids;  // chat id -> Codex thread id
  // The run: changed only through the transitions of run_state.h, by `change_run`.
  Guarded<RunState> run;
  Guarded<std::optional<LiveAssistantMessage>> live_message;
  Guarded<std::map<std::string, ItemOutput>> item_outputs;  // ordered by item id
  Guarded<std::deque<StdoutTailLine>> stdout_tail;
  Guarded<std::deque<std::string>> stderr_tail;
  std::atomic<bool> stop_requested{false};
  // Held across building and storing one write of the live message, so that an older write never lands
  // after a newer one. Taken before `live_message` and the database, never while holding them.
  std::mutex persist_mutex;
  // Notified when a finish lets its run go, for a command that must return only once the run has ended.
  std::condition_variable run_released;
  // Wakes the session's timer threads at once when a stop is requested.
  std::mutex stop_mutex;
  std::condition_variable stop_signal;
};

inline constexpr size_t stdout_tail_limit = 200;
inline constexpr size_t stderr_tail_limit = 100;
inline constexpr const char* no_active_run_text = "No active run is attached to this session.";
inline constexpr const char* no_live_message_text = "No live assistant message is attached to this session.";

[[nodiscard]] Result<std::shared_ptr<WorkbenchSession>> session_for_workspace(WorkbenchApp& app,
                                                                              const std::string& workbench_id);
// Removes the entry only while it holds exactly this session.
[[nodiscard]] Result<bool> remove_session_if_current(WorkbenchApp& app, const std::string& workbench_id,
                                                     const std::shared_ptr<WorkbenchSession>& session);
[[nodiscard]] Status touch_session_activity(WorkbenchSession& session);
[[nodiscard]] Status push_bounded_line(Guarded<std::deque<std::string>>& tail, std::string line, size_t limit);
[[nodiscard]] Status push_bounded_line(Guarded<std::deque<StdoutTailLine>>& tail, StdoutTailLine line, size_t limit);
[[nodiscard]] Result<std::optional<ActiveWorkbenchRun>> active_run_snapshot(WorkbenchSession& session);

// One line on stderr for an event that did not fit the session's run: what it was, the phase and why.
void log_dropped_run_event(const WorkbenchSession& session, std::string_view what, RunPhase phase,
                           std::string_view why);
// Applies one transition of the run under its lock and logs the event when the transition drops it.
template <class F>
Result<Transition> change_run(WorkbenchSession& session, std::string_view what, F&& transition) {
  Transition done;
  RunPhase phase;
  {
    auto held = TRY(session.run.lock());
    phase = held->phase;
    done = transition(*held);
  }
  if (done.dropped) log_dropped_run_event(session, what, phase, *done.dropped);
  return done;
}
// Reads the run under its lock.
template <class F>
auto read_run(WorkbenchSession& session, F&& read) -> Result<std::invoke_result_t<F, const RunState&>> {
  auto held = TRY(session.run.lock());
  return read(static_cast<const RunState&>(*held));
}
[[nodiscard]] Result<std::optional<std::string>> session_thread_id(WorkbenchSession& session,
                                                                   const std::string& chat_id);
// Sets the stop flag (once set it stays) and wakes the timer threads.
void request_session_stop(WorkbenchSession& session);
// Sleeps for `duration` unless a stop is requested meanwhile; true when the session is stopping.
[[nodiscard]] bool sleep_unless_stopped(WorkbenchSession& session, milliseconds duration);
// Sets the stop flag and ends the server's process tree; the flag first, so that its exit is not taken
// for an unexpected one.
[[nodiscard]] Status retire_session_process(WorkbenchApp& app, WorkbenchSession& session);
// Removes the session from the map if it is still there, then `retire_session_process`.
void retire_session(WorkbenchApp& app, const std::shared_ptr<WorkbenchSession>& session);

// Progress marks.
[[nodiscard]] Status record_visible_progress(WorkbenchSession& session, const std::optional<std::string>& item_id);
[[nodiscard]] Status note_item_completed(WorkbenchSession& session, const std::optional<std::string>& item_id);
[[nodiscard]] Status track_progress_item(WorkbenchSession& session, const std::optional<std::string>& item_id);
