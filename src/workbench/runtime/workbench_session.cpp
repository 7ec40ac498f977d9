/*
 * Looks up, updates and ends running sessions. The app's map of sessions and the parts of a
 * session sit behind separate guards, so a function here locks what it needs, works on it and lets
 * go on return; a failed lock goes back to the caller as an error. Changes to activity and
 * progress are handed to the state functions of the run while its lock is held. Ending a session
 * goes from the map entry to the stop flag to the process tree.
 */
#include "workbench/runtime/workbench_session.h"

#include <fmt/format.h>

// An unknown id is no error: it gives a null pointer, which the caller must test apart from a
// failed lock. The returned pointer shares ownership, so the session outlives a removal from the
// map by another thread.
Result<std::shared_ptr<WorkbenchSession>> session_for_workspace(WorkbenchApp& app, const std::string& workbench_id) {
  auto held = TRY(app.sessions.lock());
  auto found = held->find(workbench_id);
  if (found == held->end()) return std::shared_ptr<WorkbenchSession>();
  return found->second;
}

// Compares the pointer as well as the id, so a late cleanup of an old session leaves a newer one
// under the same id in place. False means that nothing was erased.
Result<bool> remove_session_if_current(WorkbenchApp& app, const std::string& workbench_id,
                                       const std::shared_ptr<WorkbenchSession>& session) {
  auto held = TRY(app.sessions.lock());
  auto found = held->find(workbench_id);
  if (found == held->end() || found->second != session) return false;
  held->erase(found);
  return true;
}

Status touch_session_activity(WorkbenchSession& session) {
  auto held = TRY(session.run.lock());
  // The clock is read with the lock already held, so a thread that waited for the lock does not
  // store an older time over a newer one.
  mark_activity(*held, std::chrono::steady_clock::now());
  return {};
}

Status push_bounded_line(Guarded<std::deque<std::string>>& tail, std::string line, size_t limit) {
  auto held = TRY(tail.lock());
  // Makes room before adding: with a limit of 100 and 100 lines held, the oldest goes and the new
  // line is again the hundredth.
  if (held->size() >= limit) held->pop_front();
  held->push_back(std::move(line));
  return {};
}

Status push_bounded_line(Guarded<std::deque<StdoutTailLine>>& tail, StdoutTailLine line, size_t limit) {
  auto held = TRY(tail.lock());
  if (held->size() >= limit) held->pop_front();
  held->push_back(std::move(line));
  return {};
}

// Hands out a copy, which may be out of date once the lock is released; decisions that change the
// run belong under its lock.
Result<std::optional<ActiveWorkbenchRun>> active_run_snapshot(WorkbenchSession& session) {
  auto held = TRY(session.run.lock());
  return held->run;
}

void log_dropped_run_event(const WorkbenchSession& session, std::string_view what, RunPhase phase,
                           std::string_view why) {
  fmt::print(stderr, "[workbench] {}: dropped {} while {}: {}\n", session.workbench_id, what, phase_name(phase), why);
}

Result<std::optional<std::string>> session_thread_id(WorkbenchSession& session, const std::string& chat_id) {
  auto held = TRY(session.thread_ids.lock());
  auto found = held->find(chat_id);
  if (found == held->end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

void request_session_stop(WorkbenchSession& session) {
  {
    // The flag is atomic, yet it is set under the mutex: otherwise a sleeper could test it, find
    // it unset and miss the notification just before it starts to wait.
    std::lock_guard held(session.stop_mutex);
    session.stop_requested.exchange(true);
  }
  session.stop_signal.notify_all();
}

bool sleep_unless_stopped(WorkbenchSession& session, milliseconds duration) {
  std::unique_lock held(session.stop_mutex);
  // The predicate is tested before waiting, so a stop requested earlier returns true at once, and
  // a spurious wake-up goes back to sleep. After the full duration the result is the flag's value
  // at that moment.
  return session.stop_signal.wait_for(held, duration, [&] { return session.stop_requested.load(); });
}

Status retire_session_process(WorkbenchApp& app, WorkbenchSession& session) {
  request_session_stop(session);
  return stop_runner_process_tree(*session.child, app.settings.timings);
}

// Both results are dropped on purpose: the process is stopped even when the map could not be
// locked or already holds another session.
void retire_session(WorkbenchApp& app, const std::shared_ptr<WorkbenchSession>& session) {
  (void)remove_session_if_current(app, session->workbench_id, session);
  (void)retire_session_process(app, *session);
}

Status record_visible_progress(WorkbenchSession& session, const std::optional<std::string>& item_id) {
  auto held = TRY(session.run.lock());
  mark_visible_progress(*held, item_id);
  return {};
}

Status note_item_completed(WorkbenchSession& session, const std::optional<std::string>& item_id) {
  auto held = TRY(session.run.lock());
  mark_item_completed(*held, item_id);
  return {};
}

Status track_progress_item(WorkbenchSession& session, const std::optional<std::string>& item_id) {
  // Without an id there is nothing to track, so the lock is not taken; the two functions above
  // pass a missing id on.
  if (!item_id) return {};
  auto held = TRY(session.run.lock());
  track_item(*held, item_id);
  return {};
}
