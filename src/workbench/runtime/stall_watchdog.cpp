/*
 * Checks one session's active run on a timer and reacts to missing output in steps: a notice, a
 * note on the running item, or failure of the run. Each tick copies the run and its progress under
 * the run lock, then decides from two ages, the time since the last standard output and the time
 * since the last visible progress. The notice and the note change the live message, while a
 * failure logs the state, interrupts the turn, retires the session and finishes the run. The loop
 * ends once the session is stopped.
 */
#include "workbench/runtime/stall_watchdog.h"

#include <fstream>

#include "core/time.h"
#include "core/unicode_text.h"
#include "workbench/events/run_event_log.h"
#include "workbench/runtime/approvals.h"
#include "workbench/runtime/live_message.h"
#include "workbench/runtime/run_finish.h"
#include "workbench/runtime/session_server.h"
#include "workbench/runtime/step_blocks.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;


// A mark later than `now` counts as zero age, so the limits are never compared with a negative
// time.
milliseconds since(SteadyTime then, SteadyTime now) {
  return now > then ? std::chrono::duration_cast<milliseconds>(now - then) : milliseconds(0);
}

// Notes the stall in the run state first; the message and events follow only if that change was
// accepted.
void stalled_notice(WorkbenchApp& app, WorkbenchSession& session, const ActiveWorkbenchRun& run) {
  std::string progress_at;
  auto noted = change_run(session, "the stalled notice", [&](RunState& state) { return note_stall(state, progress_at); });
  if (!noted || !noted->accepted()) return;
  auto thread_id = session_thread_id(session, run.chat_id);
  if (!thread_id) return;
  {
    // The inner scope releases the live message before the calls below stream and emit it.
    auto held = session.live_message.lock();
    if (!held || !(*held)->has_value()) return;
    SortedJson& metadata = (**held)->metadata;
    metadata["status"] = "running";
    metadata["summary"] = stalled_text;
    metadata["stalled"] = true;
    metadata["stallSummary"] = stalled_text;
    if (!progress_at.empty()) metadata["lastProgressAt"] = progress_at;
    active_tool_labels(metadata);
  }
  (void)stream_text_delta(app, session, true);
  // Without a progress time the events carry an explicit null, while the message metadata above is
  // simply not given the member.
  SortedJson last = progress_at.empty() ? SortedJson(nullptr) : SortedJson(progress_at);
  (void)emit_live_message_event(app, session, "status_updated",
                                {{"lastProgressAt", last}, {"sessionId", or_null<SortedJson>(*thread_id)}, {"stallSummary", stalled_text},
                                 {"stalled", true}, {"status", "running"}, {"summary", stalled_text}});
  // The stall enters the run's event log only when stream_thinking succeeds and returns true.
  if (auto wrote = stream_thinking(app, session, true, false); wrote && *wrote) {
    append_run_event(app.host, *app.db, run.run_id, run.workbench,
                     {{"lastProgressAt", last}, {"provider", "codex"}, {"sessionId", or_null<SortedJson>(*thread_id)},
                      {"summary", stalled_text}, {"type", "run.stalled"}});
  }
}

// Gives each active item one note. The item is marked as noted only after its block took the note,
// so a failed attempt is tried again on a later tick. The block is changed without holding the run
// lock, which is taken just for the mark.
void give_still_running_note(WorkbenchApp& app, WorkbenchSession& session, const RunProgress& progress) {
  const auto& item = progress.last_active_item_id;
  if (!item || progress.noted_item_id == item) return;
  if (!note_step_block(app, session, *item)) return;
  if (auto held = session.run.lock()) note_still_running(**held, *item);
}

// A lock that fails gives an empty tail, so the stall record can still be built.
std::vector<std::string> copy_tail(Guarded<std::deque<std::string>>& tail) {
  auto held = tail.lock();
  if (!held) return {};
  return {(*held)->begin(), (*held)->end()};
}

std::vector<std::string> stdout_tail_texts(Guarded<std::deque<StdoutTailLine>>& tail) {
  std::deque<StdoutTailLine> lines;
  // The lines are copied and the lock released before they are turned into text, so the formatting
  // does not hold the tail.
  if (auto held = tail.lock()) lines = **held;
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const StdoutTailLine& line : lines) texts.push_back(stdout_tail_text(line));
  return texts;
}

SortedJson stall_record(WorkbenchSession& session, const ActiveWorkbenchRun& run) {
  auto thread_id = session_thread_id(session, run.chat_id).value_or(std::nullopt);
  std::optional<std::string> turn;
  RunProgress progress;
  std::vector<WorkbenchApproval> approvals;
  // The state is read again, since the turn, progress or approvals may have changed after the
  // tick's copy; an approval can have arrived although the tick saw none.
  if (auto held = session.run.lock()) {
    turn = (*held)->turn_id;
    progress = (*held)->progress;
    approvals.assign((*held)->approvals.begin(), (*held)->approvals.end());
  }
  std::optional<std::string> oldest = approvals.empty() ? std::nullopt : approvals.front().approval_id;
  return {{"accessMode", run.access_mode},
          {"chatId", run.chat_id},
          {"lastActiveItemId", or_null<SortedJson>(progress.last_active_item_id)},
          {"lastVisibleProgressAt", visible_progress_text(progress)},
          {"model", run.model},
          {"oldestPendingApprovalId", or_null<SortedJson>(oldest)},
          {"pendingApprovalCount", approvals.size()},
          {"reasoningEffort", run.reasoning_effort},
          {"runId", run.run_id},
          {"stderrLines", copy_tail(session.stderr_tail)},
          {"stdoutNotifications", stdout_tail_texts(session.stdout_tail)},
          {"summary", stall_failure_text},
          {"threadId", or_null<SortedJson>(thread_id)},
          {"timestamp", now_rfc3339()},
          {"turnId", or_null<SortedJson>(turn)},
          {"workbenchId", run.workbench.id}};
}

// The record is taken before the turn is interrupted and the session retired, so it describes the
// run as it stalled. A failure to write the log does not keep the run from being ended.
void fail_stalled_run(WorkbenchApp& app, const std::shared_ptr<WorkbenchSession>& session,
                      const ActiveWorkbenchRun& run) {
  (void)append_stall_record(app.settings.stall_log_dir, stall_record(*session, run), app.settings.stall_log_limit_bytes);
  // The agent is stopped before the folder is compared: what it did is all in the run's changes.
  (void)interrupt_codex_turn(*session);
  retire_session(app, session);
  (void)finish_workbench_run(app, *session, "run.failed", stall_failure_text);
}

}  // namespace

Status append_stall_record(const fs::path& dir, const SortedJson& record, uint64_t limit_bytes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec));
  fs::path file = dir / stall_log_name;
  // The size is checked before writing, so a file just under the limit still takes one whole
  // record and is moved at the next call. The move replaces an earlier ".1". A missing file sets
  // `ec` and skips the move; if the move fails, the record is appended to the old file.
  if (auto size = fs::file_size(file, ec); !ec && size >= limit_bytes) {
    fs::rename(file, dir / (std::string(stall_log_name) + ".1"), ec);
  }
  std::ofstream out(file, std::ios::app | std::ios::binary);
  if (!out) return fail("Failed to open " + path_text(file));
  out << compact_json(record) << '\n';
  if (!out) return fail("Failed to write " + path_text(file));
  return {};
}

void run_stall_watchdog(WorkbenchApp& app, const std::shared_ptr<WorkbenchSession>& session) {
  const RuntimeTimings& t = app.settings.timings;
  // Remembers the run already failed, so that later ticks do not log and fail it a second time
  // while it still looks live.
  std::string failed_run;
  while (!sleep_unless_stopped(*session, t.watchdog_tick)) {
    // One look at the run per tick: a live run that waits on no approval, and its progress marks.
    std::optional<ActiveWorkbenchRun> watched;
    RunProgress progress;
    if (auto held = session->run.lock()) {
      const RunState& state = **held;
      if (!run_is_live(state) || state.run->run_id == failed_run || !state.approvals.empty()) continue;
      watched = state.run;
      progress = state.progress;
    } else {
      continue;
    }
    const ActiveWorkbenchRun& run = *watched;
    auto now = Clock::now();
    milliseconds silence = since(progress.last_stdout_at, now);
    milliseconds idle = since(progress.last_visible_progress, now);
    // Holds only if nothing visible came after the last completed item. With the default 60 s
    // limit, an item completed at 100 s with no later progress fails the run at 160 s, even if
    // invisible output keeps arriving; visible progress at 130 s makes this false.
    bool after_item = progress.last_item_completed &&
                      *progress.last_item_completed >= progress.last_visible_progress &&
                      since(*progress.last_item_completed, now) >= t.after_item_limit;
    // Failure is tested first, as its conditions can overlap the milder ones. With the default
    // timings, a run silent from 0 s gets the notice at about 12 s and fails at about 45 s. If
    // output arrives every 5 s but shows nothing, the still-running note is tried from 12 s on
    // instead.
    if (silence >= t.silence_limit || after_item) {
      failed_run = run.run_id;
      fail_stalled_run(app, session, run);
    } else if (idle >= t.stall_after && silence >= t.stall_after && !progress.stall_notified) {
      stalled_notice(app, *session, run);
    } else if (idle >= t.stall_after && silence < t.stall_after) {
      give_still_running_note(app, *session, progress);
    }
  }
}
