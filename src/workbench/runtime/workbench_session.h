#pragma once
// One Workbench's running Codex App Server with everything the runtime keeps about it: the process, the
// request machinery, the Codex threads of its chats, the run in progress and its streamed message, the
// recent output and the activity times. Every part has its own lock; the runtime takes them one at a time.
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
#include "workbench/runtime/runner_process.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/store/workbench_record.h"
#include "workbench/workspace/run_snapshot.h"

using SteadyTime = std::chrono::steady_clock::time_point;

struct RunProgress {
  std::string last_visible_progress_at;  // RFC 3339, UTC
  std::optional<std::string> last_active_item_id;
  std::optional<std::string> noted_item_id;  // the item whose block carries the still-running note
  SteadyTime last_stdout_at;
  SteadyTime last_visible_progress;
  std::optional<SteadyTime> last_item_completed;
  bool stall_notified = false;
};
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
  bool finishing = false;  // claimed by the one finish that ends it
};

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

// A server request of the active run that waits for the user.
struct WorkbenchApproval {
  std::string provider = "codex";
  std::string method;
  std::string summary;
  std::optional<std::string> approval_id;
  SortedJson request_id;  // as received: a number or a text
  SortedJson params;
};

struct WorkbenchSession {
  std::string workbench_id;
  std::filesystem::path folder_path;
  SharedChild child = std::make_shared<Guarded<std::optional<ChildProcess>>>();
  RpcPipe rpc;
  Guarded<std::deque<WorkbenchApproval>> approval_queue;
  Guarded<std::map<std::string, std::string>> thread_ids;  // chat id -> Codex thread id
  Guarded<std::optional<std::string>> turn_id;
  // Turns whose runs ended here while the server still ran them: their late notifications are dropped.
  Guarded<std::set<std::string>> retired_turns;
  // "turn/started" was seen for the turn of the active run and its run has not ended: only then does a
  // notification of a turn's work that names no turn belong to the active run, and the turn's id is then
  // set and cleared by the notifications alone.
  std::atomic<bool> turn_announced{false};
  Guarded<std::optional<ActiveWorkbenchRun>> active_run;
  Guarded<std::optional<LiveAssistantMessage>> live_message;
  Guarded<std::map<std::string, ItemOutput>> item_outputs;  // ordered by item id
  Guarded<RunProgress> progress;
  Guarded<std::deque<std::string>> stdout_tail;
  Guarded<std::deque<std::string>> stderr_tail;
  Guarded<SteadyTime> last_activity;
  std::atomic<bool> stop_requested{false};
  // Held across building and storing one write of the live message, so that an older write never lands
  // after a newer one. Taken before `live_message` and the database, never while holding them.
  std::mutex persist_mutex;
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
[[nodiscard]] Result<std::optional<ActiveWorkbenchRun>> active_run_snapshot(WorkbenchSession& session);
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
