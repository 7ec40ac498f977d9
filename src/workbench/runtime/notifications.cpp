/*
 * Passes one server message through the run state's admission check and then hands it to the
 * branch for its method. The handlers take what they need from `params` and work on the run state
 * and the live message, leaving event numbering and the pace of writes to the live message
 * functions. A turn's start gives the run state the turn id, a turn's end or a final error leads
 * to `finish_workbench_run`. Fields that are missing are skipped or replaced by defaults, and
 * results are dropped with `(void)` where a failure must not hold up the messages that follow.
 */
#include "workbench/runtime/notifications.h"

#include <fmt/format.h>

#include "codex/protocol.h"

#include "workbench/events/run_event_log.h"
#include "workbench/runtime/live_message.h"
#include "workbench/runtime/run_finish.h"
#include "workbench/runtime/run_status.h"
#include "workbench/runtime/step_blocks.h"

namespace {

bool is_one_of(std::string_view method, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (method == name) return true;
  return false;
}

// The notifications that add a turn's work to the live message.
bool is_turn_work(std::string_view method) {
  namespace m = codex::method;
  // Turn start, turn completion and errors are left out: they steer the run instead of adding
  // content, and `admit_notification` is told the difference through this answer.
  return is_one_of(method, {m::item_started, m::item_completed, m::agent_message_delta, m::reasoning_part_added,
                            m::command_output_delta, m::file_change_output_delta}) ||
         codex::is_reasoning_delta(method);
}

// Ends the run as failed. `self` is empty when another session is registered for the workspace;
// that one then stays registered, and only this session's process and run are ended.
void handle_error(WorkbenchApp& app, WorkbenchSession& session, const SortedJson& params,
                  const std::shared_ptr<WorkbenchSession>& self) {
  // The server says it retries on its own: the turn goes on.
  if (params.is_object() && params.value("willRetry", false) == true) return;
  // This becomes the run's summary, and also the answer's content when nothing but whitespace was
  // streamed before the error.
  std::string text = codex::error_notification_text(params);
  // The agent is stopped before the run's folder is compared, so that nothing changes after the diff.
  if (self) (void)remove_session_if_current(app, session.workbench_id, self);
  (void)retire_session_process(app, session);
  (void)finish_workbench_run(app, session, "run.failed", text);
}

void handle_turn_started(WorkbenchApp& app, WorkbenchSession& session, const SortedJson& params) {
  std::optional<std::string> turn;
  if (params.is_object() && params.contains("turn")) turn = text_member(params.at("turn"), "id");
  std::optional<ActiveWorkbenchRun> run;
  // The run is copied out inside the state change, and only when the transition was accepted, so
  // the check after it guarantees that `run` is set wherever it is dereferenced below.
  auto started = change_run(session, codex::method::turn_started, [&](RunState& state) {
    Transition done = turn_started(state, turn);
    if (done.accepted()) run = state.run;
    return done;
  });
  if (!started || !started->accepted()) return;
  (void)update_session_status(app, session, "running", std::string("Codex turn started."), std::nullopt, std::nullopt);
  // A stop may have been asked for before the turn id was known, when `interrupt_codex_turn` has
  // nothing to send. With the id now at hand the interrupt goes out, and it must precede the
  // finish, which retires the turn.
  if (run->cancel_requested && run->cancel_requested->load()) {
    (void)interrupt_codex_turn(session);
    (void)finish_workbench_run(app, session, "run.interrupted", run_interrupted_by_user);
  }
}

void handle_turn_completed(WorkbenchApp& app, WorkbenchSession& session, const SortedJson& params) {
  (void)change_run(session, codex::method::turn_completed, turn_completed);
  std::optional<std::string> status;
  if (params.is_object() && params.contains("turn")) status = text_member(params.at("turn"), "status");
  // Anything but "interrupted" and "failed" counts as completed, a missing status included.
  if (status == "interrupted") (void)finish_workbench_run(app, session, "run.interrupted", "Codex run interrupted.");
  else if (status == "failed") (void)finish_workbench_run(app, session, "run.failed", "Codex run failed.");
  else (void)finish_workbench_run(app, session, "run.completed", "Codex run completed.");
}

void handle_item(WorkbenchApp& app, WorkbenchSession& session, bool completed, const SortedJson& params) {
  if (!params.is_object() || !params.contains("item")) return;
  const SortedJson& item = params.at("item");
  std::optional<std::string> item_id = text_member(item, "id");
  // The state the notification itself implies, used where the item has no status of its own.
  const char* fallback = completed ? "completed" : "running";
  (void)track_progress_item(session, item_id);
  // Plan items yield a block too, but it is not placed as a step.
  if (auto block = item_to_block(item, fallback); block && text_member(*block, "kind") != "plan") {
    (*block)["type"] = "step";
    auto status = text_member(*block, "status");
    // The phase follows the block's status, not the notification: a completed item with status
    // "failed" gives "step_completed", while one still marked "running" gives "step_started".
    bool ended = status == "completed" || status == "failed" || status == "declined" || status == "interrupted";
    if (place_step_block(app, session, std::move(*block), ended ? "step_completed" : "step_started"))
      (void)record_visible_progress(session, item_id);
  }
  // Naming the item flushes its buffered output without waiting for `output_flush_interval`. This
  // comes after the block is placed, so the output has a block to go into.
  if (completed) {
    (void)note_item_completed(session, item_id);
    (void)stream_step_block(app, session, false, item_id);
  }
  // Of the items, only file changes are recorded run events (a command's start and end are not).
  if (text_member(item, "type") != "fileChange") return;
  std::string status = normalize_item_status(text_member(item, "status"), fallback);
  // A missing member becomes null, so the event keeps its "itemId" key and a missing "changes" is
  // counted as 0 files below.
  auto member = [&](const char* key) { return item.contains(key) ? item.at(key) : SortedJson(nullptr); };
  SortedJson payload = {{"itemId", member("id")}, {"provider", "codex"}, {"status", status}};
  payload["type"] = completed ? "fileChange.completed" : "fileChange.started";
  const SortedJson changes = member("changes");
  payload["changedFileCount"] = changes.is_array() ? changes.size() : 0;
  payload["summary"] = completed ? "Codex completed file changes." : "Codex is preparing file changes.";
  // The event is stored under a run id, so without an active run there is nothing to record it
  // for.
  auto run = active_run_snapshot(session);
  if (run && *run) append_run_event(app.host, *app.db, (*run)->run_id, (*run)->workbench, payload);
}

void handle_output(WorkbenchApp& app, WorkbenchSession& session, std::string_view method, const SortedJson& params) {
  auto item_id = text_member(params, "itemId");
  auto delta = text_member(params, "delta");
  if (!item_id || !delta) return;
  (void)track_progress_item(session, item_id);
  // An empty delta has already been tracked as progress above, but has nothing to buffer or flush.
  if (delta->empty()) return;
  std::string_view kind = method == codex::method::command_output_delta ? "commandExecution" : "fileChange";
  // The flush below names no item, so output is sent at the unforced pace: many small deltas are
  // gathered into one update.
  if (!append_item_output(session, *item_id, kind, *delta)) return;
  (void)stream_step_block(app, session, false, std::nullopt);
}

}  // namespace

void handle_codex_notification(WorkbenchApp& app, WorkbenchSession& session, std::string_view method,
                               const SortedJson& message) {
  // Static, so that `params` can refer to it or to the message's own member without a copy.
  // Without "params" the handlers see null, which is why they test for an object before using
  // `at`.
  static const SortedJson no_params(nullptr);
  auto found = message.find("params");
  const SortedJson& params = found != message.end() ? *found : no_params;
  // Admission comes before any handler, so a refused notification changes neither the live message
  // nor the progress marks.
  auto admitted = change_run(session, method, [&](RunState& state) {
    return admit_notification(state, method, is_turn_work(method), codex::turn_id_of(params));
  });
  if (admitted && !admitted->accepted()) return;
  if (method == codex::method::error) {
    std::shared_ptr<WorkbenchSession> self;
    // The address is compared because the workspace may have a newer session by now, which an
    // error of this one must not remove. The shared pointer also keeps this session alive while
    // `handle_error` takes it out of the registry.
    if (auto found = session_for_workspace(app, session.workbench_id); found && found->get() == &session) self = *found;
    handle_error(app, session, params, self);
  } else if (method == codex::method::turn_started) {
    handle_turn_started(app, session, params);
  } else if (method == codex::method::turn_completed) {
    handle_turn_completed(app, session, params);
  } else if (method == codex::method::item_started || method == codex::method::item_completed) {
    handle_item(app, session, method == codex::method::item_completed, params);
  } else if (method == codex::method::agent_message_delta) {
    // The text is only gathered here; `stream_text_delta` sends it later.
    if (auto delta = text_member(params, "delta")) (void)append_agent_text(session, *delta);
  } else if (codex::is_reasoning_delta(method)) {
    if (auto delta = text_member(params, "delta"); delta && !delta->empty()) (void)append_thinking_text(session, *delta);
  } else if (method == codex::method::reasoning_part_added) {
    (void)start_thinking_part(app, session);
  } else if (method == codex::method::command_output_delta || method == codex::method::file_change_output_delta) {
    handle_output(app, session, method, params);
  }
}
