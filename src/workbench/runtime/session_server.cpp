/*
 * Starts a Codex server process and runs the threads that serve its session until it ends. One
 * reader routes standard output to approvals, notifications or waiting requests, and another
 * records standard error; the remaining threads watch for the exit, flush streamed text, look for
 * stalls and retire an idle session. They share the session through a shared_ptr, which keeps it
 * alive while any of them runs, and the timer loops end once its stop flag is set.
 */
#include "workbench/runtime/session_server.h"

#include "core/unicode_text.h"
#include "workbench/events/run_event_log.h"
#include "workbench/runtime/approvals.h"
#include "codex/line_json.h"
#include "codex/line_reader.h"
#include "codex/protocol.h"
#include "codex/server_process.h"
#include "workbench/runtime/live_message.h"
#include "workbench/runtime/notifications.h"
#include "workbench/runtime/run_finish.h"
#include "workbench/runtime/stall_watchdog.h"
#include "workbench/runtime/step_blocks.h"

namespace {

using Session = std::shared_ptr<WorkbenchSession>;

constexpr size_t tail_entry_limit = 4096;
constexpr const char* tail_cut_mark = "…[truncated]";

// A line of standard output as a message: its JSON, or {"text", "type": "output"} for anything else
// (a line that is not valid UTF-8 included, kept with U+FFFD in place of the bad bytes).
SortedJson message_of_line(std::string_view text, bool valid_utf8) {
  // Invalid UTF-8 is never parsed, even if the repaired text would be JSON. The general parser is
  // the fallback for lines the direct one does not take; it reports bad input as a discarded value
  // instead of throwing.
  if (valid_utf8) {
    if (auto direct = codex::parse_sorted_line_json_directly(text)) return std::move(*direct);
    SortedJson parsed = SortedJson::parse(text, nullptr, false);
    if (!parsed.is_discarded()) return parsed;
  }
  return {{"text", std::string(text)}, {"type", "output"}};
}

// Longer lines are written into the tail at once, so that the tail never holds more than its entries.
constexpr size_t kept_line_limit = 2 * tail_entry_limit;

// Runs until the pipe ends, then closes the pending replies; the run thread reads that closed mark
// to tell a vanished server from an ordinary failed start.
void stdout_reader(WorkbenchApp& app, const Session& session, OwnedFd pipe) {
  codex::read_lines(std::move(pipe), codex::BadUtf8::replace, [&](const codex::Line& line) {
    if (is_unicode_whitespace_only(line.text)) return;
    SortedJson message = message_of_line(line.text, line.valid_utf8);
    bool stamped = false;
    // The lock covers just the two marks and is free again before the message is dispatched. Both
    // use one time, so activity and output agree.
    if (auto held = session->run.lock()) {
      auto now = std::chrono::steady_clock::now();
      mark_activity(**held, now);
      mark_stdout(**held, now);
      stamped = true;
    }
    if (stamped) {
      StdoutTailLine kept{std::string(line.text), line.valid_utf8, false};
      // Shorter lines stay raw and are formatted when the tail is read, which saves work per line.
      // The limit is 2 * 4096 = 8192 bytes: a line of 5000 is kept whole and cut on reading, one
      // of 9000 is cut here and flagged as written.
      if (kept.text.size() > kept_line_limit) kept = {tail_entry(compact_json(message)), true, true};
      (void)push_bounded_line(session->stdout_tail, std::move(kept), stdout_tail_limit);
    }
    codex::LineKind kind = codex::kind_of(message);
    if (kind == codex::LineKind::server_request) {
      // The dereference relies on kind_of giving this kind, and the notification kind below, just
      // to messages with a text "method".
      queue_codex_approval(app, *session, *codex::text_at(message, "method"), message);
    } else if (kind == codex::LineKind::notification) {
      handle_codex_notification(app, *session, *codex::text_at(message, "method"), message);
    } else if (!resolve_rpc_reply(*session->rpc.pending_replies, message)) {
      // Plain text and replies nobody waits for end here. They become output events of the active
      // run; with no run they remain in the tail alone.
      if (auto run = active_run_snapshot(*session); run && *run)
        append_run_event(app.host, *app.db, (*run)->run_id, (*run)->workbench,
                         {{"text", compact_json(message)}, {"type", "output"}});
    }
  });
  // Nothing can answer any more: waiting requests wake now instead of at their time limit.
  close_pending_replies(*session->rpc.pending_replies);
}

// Counts as session activity but does not set the standard output mark. The tail gets the
// shortened entry, the run event the full line.
void stderr_reader(WorkbenchApp& app, const Session& session, OwnedFd pipe) {
  codex::read_lines(std::move(pipe), codex::BadUtf8::replace, [&](const codex::Line& read) {
    std::string line(read.text);
    if (is_unicode_whitespace_only(line)) return;
    (void)touch_session_activity(*session);
    (void)push_bounded_line(session->stderr_tail, tail_entry(line), stderr_tail_limit);
    if (auto run = active_run_snapshot(*session); run && *run)
      append_run_event(app.host, *app.db, (*run)->run_id, (*run)->workbench,
                       {{"stream", "stderr"}, {"text", line}, {"type", "output"}});
  });
}

// Turns an unrequested exit into a failed run. When a stop was requested, the thread leaves the
// run to whoever asked for it.
void exit_watcher(WorkbenchApp& app, const Session& session) {
  for (;;) {
    if (session->stop_requested.load()) return;
    if (runner_has_ended(runner_exit_status(*session->child))) break;
    if (sleep_unless_stopped(*session, app.settings.timings.exit_watch_tick)) return;
  }
  (void)remove_session_if_current(app, session->workbench_id, session);
  // Asked again because a stop may have been requested since the check at the top of the loop.
  if (!session->stop_requested.load())
    (void)finish_workbench_run(app, *session, "run.failed", session_exited_text);
  // The server is gone: the session's other timer threads end too instead of ticking on a dead session.
  request_session_stop(*session);
}

// A run state that cannot be read counts as no run, so the flusher skips that tick.
bool has_active_run(WorkbenchSession& session) {
  return read_run(session, [](const RunState& state) { return state.run.has_value(); }).value_or(false);
}

// Outlives single runs: ticks between runs do nothing, and the next run on the session is streamed
// by the same thread.
void stream_flusher(WorkbenchApp& app, const Session& session) {
  while (!sleep_unless_stopped(*session, app.settings.timings.flush_tick)) {
    if (!has_active_run(*session)) continue;
    (void)stream_text_delta(app, *session, false);
    (void)stream_thinking(app, *session, false, false);
  }
}

void idle_reaper(WorkbenchApp& app, const Session& session) {
  while (!sleep_unless_stopped(*session, app.settings.timings.reaper_tick)) {
    auto now = std::chrono::steady_clock::now();
    auto idle = read_run(*session, [&](const RunState& state) {
      return session_is_idle_for(state, now, app.settings.timings.idle_limit);
    });
    if (!idle || !*idle) continue;
    // Removal from the session map is the claim: the process is retired here only if this call
    // took the session out. Otherwise the loop goes on until a stop is requested.
    auto removed = remove_session_if_current(app, session->workbench_id, session);
    if (!removed || !*removed) continue;
    (void)retire_session_process(app, *session);
    return;
  }
}

}  // namespace

// Text of exactly 4096 bytes passes unchanged; from 4097 on it is shortened and carries the cut
// mark.
std::string tail_entry(std::string_view text) {
  if (text.size() <= tail_entry_limit) return std::string(text);
  return truncate_output_preview(text).text + tail_cut_mark;
}

// A written line must not be formatted twice: its JSON may be cut, would then fail to parse and
// would be wrapped as plain text.
std::string stdout_tail_text(const StdoutTailLine& line) {
  if (line.written) return line.text;
  return tail_entry(compact_json(message_of_line(line.text, line.valid_utf8)));
}

// Returns a session that has answered the initialize request but is not yet in the session map;
// registering it is the caller's part.
Result<Session> spawn_workbench_app_server(WorkbenchApp& app, const std::string& workbench_id,
                                           const std::filesystem::path& folder) {
  StartedCodexServer started = TRY(start_codex_server(TRY(codex_app_server_command(app.settings.codex, folder))));
  auto session = std::make_shared<WorkbenchSession>();
  session->workbench_id = workbench_id;
  session->folder_path = folder;
  **session->child->lock() = std::move(started.child);
  **session->rpc.stdin_writer->lock() = std::move(started.stdin_fd);
  (*session->run.lock())->progress = fresh_run_progress();

  auto& threads = *app.threads;
  // The descriptor sits in a shared_ptr so that the lambda stays copyable and its const body can
  // still move the descriptor out.
  threads.spawn("workbench stdout", [&app, session, pipe = std::make_shared<OwnedFd>(std::move(started.stdout_fd))] {
    stdout_reader(app, session, std::move(*pipe));
  });
  threads.spawn("workbench stderr", [&app, session, pipe = std::make_shared<OwnedFd>(std::move(started.stderr_fd))] {
    stderr_reader(app, session, std::move(*pipe));
  });
  threads.spawn("workbench exit watcher", [&app, session] { exit_watcher(app, session); });
  threads.spawn("workbench flusher", [&app, session] { stream_flusher(app, session); });
  threads.spawn("workbench watchdog", [&app, session] { run_stall_watchdog(app, session); });
  threads.spawn("workbench reaper", [&app, session] { idle_reaper(app, session); });

  // Must follow the start of the stdout reader, which delivers the reply this request waits for.
  // On failure the new process is retired here, since the caller gets only the error and has no
  // session to clean up.
  if (auto ready = workbench_initialize(session->rpc, app.settings.timings.request_timeout); !ready) {
    (void)retire_session_process(app, *session);
    return fail(ready.error());
  }
  return session;
}
