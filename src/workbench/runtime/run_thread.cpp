#include "workbench/runtime/run_thread.h"

#include <fmt/format.h>

#include "codex/protocol.h"
#include "workbench/events/run_event_log.h"
#include "workbench/runtime/approvals.h"
#include "workbench/runtime/codex_thread.h"
#include "workbench/runtime/live_message.h"
#include "workbench/runtime/run_finish.h"
#include "workbench/runtime/run_registry.h"
#include "workbench/runtime/run_status.h"
#include "workbench/runtime/session_server.h"
#include "workbench/runtime/step_blocks.h"
#include "workbench/workspace/workspace_paths.h"

namespace {

using Session = std::shared_ptr<WorkbenchSession>;

bool cancelled(const WorkbenchRunRequest& request) { return request.cancel_requested->load(); }

// Whoever ended the run (an interrupt of the queued run, a session stop) has forgotten it and recorded
// its end; the run thread then only lets go of what it holds.
bool run_forgotten(WorkbenchApp& app, const std::string& run_id) {
  auto held = app.run_index.lock();
  return held && !(*held)->contains(run_id);
}

// Who holds the session after a failed start, from one look at its run.
enum class Holder { nobody, this_run, this_run_finishing, another_run };

Holder holder_of(WorkbenchSession& session, const std::string& run_id) {
  auto holder = read_run(session, [&](const RunState& state) {
    if (!state.run) return Holder::nobody;
    if (!run_is(state, run_id)) return Holder::another_run;
    return state.phase == RunPhase::finishing ? Holder::this_run_finishing : Holder::this_run;
  });
  return holder.value_or(Holder::nobody);
}

// The Workbench's live session, or a new one registered under its id.
Result<Session> acquire_session(WorkbenchApp& app, const WorkbenchRunRequest& request) {
  const std::string& id = request.workbench.id;
  if (Session found = TRY(session_for_workspace(app, id))) {
    auto status = TRY(runner_exit_status(*found->child));
    if (std::holds_alternative<RunnerRunning>(status)) {
      TRY(touch_session_activity(*found));
      return found;
    }
    retire_session(app, found);
  }
  auto folder = TRY(resolve_workspace_folder(request.workbench.workspace));
  Session created = TRY(spawn_workbench_app_server(app, id, folder));
  Session chosen;
  Status registered = [&]() -> Status {
    auto held = TRY(app.sessions.lock());
    auto existing = held->find(id);
    if (existing != held->end()) {
      auto status = TRY(runner_exit_status(*existing->second->child));
      if (std::holds_alternative<RunnerRunning>(status)) {
        chosen = existing->second;
        return {};
      }
    }
    (*held)[id] = created;
    return {};
  }();
  // Another run thread registered a live server meanwhile: this one would run unseen, so it goes.
  if (!registered || chosen) (void)retire_session_process(app, *created);
  if (!registered) return fail(registered.error());
  return chosen ? chosen : created;
}

// Empties what a failed start of this run left on the session, and nothing of another run or of a run
// that another caller is finishing.
void clean_failed_start(WorkbenchSession& session, const std::string& run_id) {
  std::deque<WorkbenchApproval> declined;
  auto abandoned = change_run(session, "the abandoned start of run " + run_id,
                              [&](RunState& state) { return abandon_start(state, run_id, declined); });
  if (!abandoned || !abandoned->accepted()) return;
  decline_approvals(session, declined);
  if (auto held = session.live_message.lock(); held && (*held)->has_value() && (**held)->run_id == run_id)
    (*held)->reset();
  (void)clear_item_outputs(session);
}

// The cancel flag was seen: the run ends as interrupted, unless whoever set the flag already ended it.
Status end_cancelled_run(WorkbenchApp& app, WorkbenchSession& session, const std::string& run_id) {
  if (run_forgotten(app, run_id)) {
    clean_failed_start(session, run_id);
    return {};
  }
  return finish_workbench_run(app, session, "run.interrupted", run_interrupted_by_user);
}

void clear_output_tails(WorkbenchSession& session) {
  if (auto held = session.stdout_tail.lock()) (*held)->clear();
  if (auto held = session.stderr_tail.lock()) (*held)->clear();
}

// The server's output has ended: no reply can come, the server has gone or is going.
bool server_output_ended(WorkbenchSession& session) {
  auto held = session.rpc.pending_replies->lock();
  return held && (*held)->closed;
}

std::string busy_text(const WorkbenchSession& session) {
  return fmt::format("Workbench {} already has an active Codex run.", session.workbench_id);
}

}  // namespace

Status start_codex_turn(WorkbenchApp& app, WorkbenchSession& session, const WorkbenchRunRequest& request) {
  const WorkbenchRun& run = request.run;
  if (!run.chat_id) return fail("Workbench run is missing chat linkage.");
  if (!run.assistant_message_id) return fail("Workbench run is missing assistant message linkage.");
  if (!TRY(read_run(session, [](const RunState& state) { return state.phase == RunPhase::idle; })))
    return fail(busy_text(session));
  auto status = TRY(runner_exit_status(*session.child));
  if (std::holds_alternative<RunnerEnded>(status))
    return fail(fmt::format("Codex session for Workbench {} is no longer running.", session.workbench_id));

  // The snapshot is taken and the clocks reset before the run becomes visible to the other threads.
  auto before = std::make_shared<WorkspaceSnapshot>(take_workspace_snapshot(session.folder_path));
  clear_output_tails(session);
  ActiveWorkbenchRun active{request.workbench,
                            run.id,
                            *run.chat_id,
                            *run.assistant_message_id,
                            request.settings.model,
                            request.settings.reasoning_effort,
                            request.settings.access_mode,
                            std::move(before),
                            request.cancel_requested};
  auto begun = TRY(change_run(session, "the start of run " + run.id,
                              [&](RunState& state) { return begin_run(state, std::move(active)); }));
  if (!begun.accepted()) return fail(busy_text(session));
  TRY(clear_item_outputs(session));
  TRY(session.live_message.lock())->reset();
  TRY(open_live_message(app, session));
  TRY(touch_session_activity(session));
  if (cancelled(request)) return end_cancelled_run(app, session, run.id);

  auto [thread_id, text] = TRY(ensure_codex_session(app, session, request.prompt, request.settings));
  if (cancelled(request)) return end_cancelled_run(app, session, run.id);

  const RunSettings& settings = request.settings;
  SortedJson params = {{"approvalPolicy", approval_policy_for_access_mode(settings.access_mode)},
                       {"cwd", session.folder_path.string()},
                       {"effort", settings.reasoning_effort},
                       {"input", SortedJson::array({{{"text", text}, {"type", "text"}}})},
                       {"model", settings.model},
                       {"serviceTier", settings.service_tier ? SortedJson(*settings.service_tier) : SortedJson(nullptr)},
                       {"summary", "auto"},
                       {"threadId", thread_id}};
  SortedJson result = TRY(workbench_rpc_request(session.rpc, codex::method::turn_start, params, app.settings.timings.request_timeout));
  if (result.is_object() && result.contains("turn")) {
    if (auto turn = text_member(result.at("turn"), "id")) {
      (void)change_run(session, "the turn/start reply of run " + run.id,
                       [&](RunState& state) { return note_turn_reply(state, run.id, *turn); });
    }
  }
  TRY(dequeue_workbench_run(app, run.id));
  if (cancelled(request)) {
    (void)interrupt_codex_turn(session);
    return end_cancelled_run(app, session, run.id);
  }
  return {};
}

void workbench_run_thread(WorkbenchApp& app, WorkbenchRunRequest request) {
  if (cancelled(request)) {
    if (!run_forgotten(app, request.run.id))
      record_run_interrupted(app, request.run, request.workbench, run_interrupted_by_user);
    return;
  }
  std::optional<std::string> failure;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto session = acquire_session(app, request);
    if (!session) {
      failure = session.error();
      break;
    }
    auto started = start_codex_turn(app, **session, request);
    if (started) return;
    // The server went away by itself while the turn was being started: the run ends as its exit watcher
    // ends it, whichever of the two sees the end first, and no second server is tried. A requested stop
    // is its requester's to record.
    Holder holder = holder_of(**session, request.run.id);
    bool held_by_us = holder == Holder::this_run || holder == Holder::this_run_finishing;
    bool stopping = (*session)->stop_requested.load();
    if (!stopping && server_output_ended(**session) && held_by_us) {
      retire_session(app, *session);
      (void)finish_workbench_run(app, **session, "run.failed", session_exited_text);
      return;
    }
    // Another caller ends this run: a session stop or an error finishing it, or an interrupt that
    // already recorded it.
    if (run_forgotten(app, request.run.id) || holder == Holder::this_run_finishing ||
        (stopping && holder == Holder::this_run && !cancelled(request)))
      return;
    if (cancelled(request)) {
      (void)end_cancelled_run(app, **session, request.run.id);
      return;
    }
    failure = started.error();
    // A start refused because another run holds the session leaves that run and its server alone.
    if (holder == Holder::another_run) break;
    clean_failed_start(**session, request.run.id);
    if (attempt == 0) retire_session(app, *session);
  }
  std::string text = failure.value_or("Failed to start Codex run.");
  const WorkbenchRun& run = request.run;
  if (run.chat_id && run.assistant_message_id) {
    (void)update_run_message_state(app, {.workbench_id = request.workbench.id,
                                         .chat_id = *run.chat_id,
                                         .message_id = *run.assistant_message_id,
                                         .run_id = run.id,
                                         .status = "failed",
                                         .summary = text,
                                         .session_id = run.session_id,
                                         .content_fallback = true});
  }
  (void)forget_run(app, run.id);
  append_run_event(app.host, *app.db, run.id, request.workbench,
                   {{"provider", "codex"}, {"summary", text}, {"type", "run.failed"}});
}
