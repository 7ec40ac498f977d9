#include "workbench/commands/run_control.h"

#include <fmt/format.h>

#include "codex/protocol.h"
#include "workbench/events/run_event_log.h"
#include "workbench/events/workbench_events.h"
#include "workbench/runtime/approvals.h"
#include "workbench/runtime/live_message.h"
#include "workbench/runtime/rpc_pipe.h"
#include "workbench/runtime/run_finish.h"
#include "workbench/runtime/run_registry.h"
#include "workbench/runtime/run_start.h"
#include "workbench/runtime/run_status.h"
#include "workbench/runtime/workbench_session.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"

namespace {

constexpr const char* stopping_summary = "Stopping Codex run...";

// The summary a run shows once an approval is answered and `remaining` still wait.
std::string summary_after_answer(const std::string& resolved, const std::vector<WorkbenchApproval>& remaining) {
  if (remaining.empty()) return resolved;
  return approval_queue_summary(remaining);
}

Result<std::optional<std::string>> current_turn(WorkbenchSession& session) {
  return read_run(session, [](const RunState& state) { return state.turn_id; });
}

Result<bool> run_is_indexed(WorkbenchApp& app, const std::string& run_id) {
  auto held = TRY(app.run_index.lock());
  return held->contains(run_id);
}

// The session's active run is this run: its turn is interrupted at once when known, else the run is
// flagged and the runtime ends it at its next step.
Status interrupt_active_run(WorkbenchApp& app, WorkbenchSession& session, const ActiveWorkbenchRun& run) {
  if (run.cancel_requested) run.cancel_requested->exchange(true);
  bool turn_known = false;
  auto interrupting = TRY(change_run(session, "the interrupt of run " + run.run_id,
                                     [&](RunState& state) { return begin_interrupt(state, run.run_id, turn_known); }));
  // A finish has the run already: it ends as that finish says.
  if (!interrupting.accepted()) return await_finish_of(session, run.run_id);
  std::optional<std::string> thread_id = TRY(session_thread_id(session, run.chat_id));
  turn_known = turn_known && thread_id;
  (void)interrupt_codex_turn(session);
  if (turn_known) {
    (void)finish_workbench_run(app, session, "run.interrupted", run_interrupted_by_user);
  } else {
    (void)update_session_status(app, session, "running", std::string(stopping_summary), thread_id, std::nullopt);
  }
  return {};
}

}  // namespace

Status approve_workbench_run(WorkbenchApp& app, const std::string& run_id, const std::string& decision) {
  auto session = TRY(session_of_run(app, run_id));
  if (!session) return fail(run_not_active_text);
  auto [taken, remaining] = TRY(take_oldest_approval(*session, run_id));
  const WorkbenchApproval* approval = &taken;
  TRY(send_approval_decision(*session, *approval, decision));
  TRY(record_visible_progress(*session, approval->approval_id));

  WorkbenchRun run = TRY(load_workbench_run(*app.db, run_id));
  Workbench workbench = TRY(load_workbench(*app.db, run.workbench_id));
  std::string resolved =
      fmt::format("{} {} approval.", decision == "approve" ? "Approved" : "Denied", approval->method);
  std::string summary = summary_after_answer(resolved, remaining);
  SortedJson payload = {{"approvalId", or_null<SortedJson>(approval->approval_id)},
                        {"decision", decision},
                        {"provider", approval->provider},
                        {"remainingCount", remaining.size()},
                        {"resolvedSummary", resolved},
                        {"summary", summary},
                        {"type", "approval.resolved"}};
  append_run_event(app.host, *app.db, run_id, workbench, payload);
  std::optional<SortedJson> still_waiting;
  if (!remaining.empty()) still_waiting = approvals_to_json(remaining);
  (void)update_session_status(app, *session, remaining.empty() ? "running" : "awaiting_approval", summary,
                              run.session_id, still_waiting);
  return {};
}

Status interrupt_workbench_run(WorkbenchApp& app, const std::string& run_id) {
  WorkbenchRun run = TRY(load_workbench_run(*app.db, run_id));
  if (is_final_run_status(run.status)) return fail(run_not_active_text);
  if (auto session = TRY(session_of_run(app, run_id))) {
    auto active = TRY(active_run_snapshot(*session));
    if (active && active->run_id == run_id) return interrupt_active_run(app, *session, *active);
  }
  if (auto queued = TRY(find_queued_run(app, run_id))) {
    if (queued->cancel_requested) queued->cancel_requested->exchange(true);
    Workbench workbench = TRY(load_workbench(*app.db, run.workbench_id));
    record_run_interrupted(app, run, workbench, run_interrupted_by_user);
    return {};
  }
  // Nothing runs or queues the run. While the runtime still indexes it, a finish is under way and records
  // its end; otherwise the stored run is left over (a crash, a quit) and is recorded as interrupted. No
  // session is stopped: whatever it runs now is another run.
  if (TRY(run_is_indexed(app, run_id))) return {};
  run = TRY(load_workbench_run(*app.db, run_id));
  if (is_final_run_status(run.status)) return {};
  record_run_interrupted(app, run, workbench_of_run(app, run), run_interrupted_by_user);
  return {};
}

Json to_json(const SteerWorkbenchRunResult& result) {
  return Json{{"chat", to_json(result.chat)}, {"userMessage", to_json(result.user_message)}};
}

Result<SteerWorkbenchRunResult> steer_workbench_run(WorkbenchApp& app, const std::string& workbench_id,
                                                    const std::string& chat_id, const std::string& content) {
  CodexAccountStatus account = TRY(app.codex_account.with([](CodexAccountStatus& s) { return s; }));
  if (!account.signed_in) return fail("Sign in with ChatGPT in Workbench before steering Codex.");
  Guarded<Database>& db = *app.db;
  Workbench workbench = TRY(load_workbench(db, workbench_id));
  WorkbenchChat chat = TRY(load_workbench_chat(db, chat_id));
  if (workbench.workspace_key.empty() || workbench.workspace_key != chat.workspace_key)
    return fail("Workbench chat does not belong to this folder.");
  auto session = TRY(session_for_workspace(app, workbench_id));
  if (!session) return fail(steer_no_turn_text());
  auto active = TRY(active_run_snapshot(*session));
  if (!active) return fail(steer_no_turn_text());
  if (active->chat_id != chat_id) return fail("This Workbench chat does not have the active Codex turn.");
  auto thread_id = TRY(session_thread_id(*session, chat_id));
  if (!thread_id) return fail(steer_thread_not_ready_text());
  auto turn_id = TRY(current_turn(*session));
  if (!turn_id) return fail(steer_turn_not_ready_text());

  SortedJson params = {{"expectedTurnId", *turn_id},
                       {"input", SortedJson::array({{{"text", content}, {"type", "text"}}})},
                       {"threadId", *thread_id}};
  // Where the answer stands as the steer goes out; what the turn writes after it follows the steer.
  auto position = steer_position(app, *session, active->run_id);
  TRY(workbench_rpc_request(session->rpc, codex::method::turn_steer, params, app.settings.timings.request_timeout));

  // Members in this order: kind, steerRunId, steerTurnId.
  std::string metadata = json_dump(Json{{"kind", "steer"}, {"steerRunId", active->run_id}, {"steerTurnId", *turn_id}});
  storage::ChatMessage message = TRY(insert_workbench_message(db, chat.id, "user", content, metadata));
  emit_workbench_message_updated(app.host, db, workbench.id, chat.id, "created", message);
  // The steer is in; a position that cannot be noted leaves it in its place in time.
  if (position && *position) (void)note_steer_position(app, *session, *active, std::move(**position), message.id);
  emit_workbench_chat_updated(app.host, db, workbench.id, "updated", chat, chat.id);
  TRY(touch_session_activity(*session));
  return SteerWorkbenchRunResult{chat, message};
}
