/*
 * Ends Workbench sessions and records the runs they leave behind as interrupted. Stopping one
 * Workbench takes its session out of the map, retires the process, finishes the active run and
 * then clears that Workbench's queued runs; shutdown repeats this for every Workbench it can find.
 * Ids and entries are copied out of a locked map and the lock is released before the work on them
 * starts, because that work can lock the same map again. Chat deletion and start-up recovery go by
 * runs instead of by Workbench.
 */
#include "workbench/runtime/session_stop.h"

#include <set>
#include <vector>

#include "workbench/runtime/run_finish.h"
#include "workbench/runtime/run_registry.h"
#include "workbench/runtime/run_status.h"
#include "workbench/runtime/workbench_session.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"

Status stop_workspace_session(WorkbenchApp& app, const std::string& workbench_id, const std::string& reason) {
  std::shared_ptr<WorkbenchSession> session;
  {
    auto held = TRY(app.sessions.lock());
    if (auto found = held->find(workbench_id); found != held->end()) {
      session = found->second;
      held->erase(found);
    }
  }
  // Queued runs can exist for a Workbench that has no session, so they are still cleared here.
  if (!session) return interrupt_pending_run(app, workbench_id, reason);
  // A removed session is always stopped. The server goes before its run is finished, so the run's
  // changes are compared once the agent can no longer write.
  Status stopped = retire_session_process(app, *session);
  (void)finish_workbench_run(app, *session, "run.interrupted", reason);
  // Queued runs are cleared even when the process failed to stop; if both steps fail, the caller
  // gets the stop error.
  Status pending = interrupt_pending_run(app, session->workbench_id, reason);
  if (!stopped) return stopped;
  return pending;
}

Status shutdown_workbench_sessions(WorkbenchApp& app, const std::string& reason) {
  std::vector<std::string> ids;
  {
    // The run index also names Workbenches whose runs have no session; the later pass over the
    // session map adds sessions without a known run.
    auto held = TRY(app.run_index.lock());
    for (const auto& [run_id, workbench_id] : *held) ids.push_back(workbench_id);
  }
  std::optional<std::string> first_error;
  // Two runs of Workbench w1 put w1 in the list twice; this set makes sure it is stopped once,
  // across both passes.
  std::set<std::string> done;
  auto stop = [&](const std::string& id) {
    done.insert(id);
    if (auto stopped = stop_workspace_session(app, id, reason); !stopped && !first_error) first_error = stopped.error();
  };
  for (const std::string& id : ids)
    if (!done.contains(id)) stop(id);
  ids.clear();
  if (auto held = app.sessions.lock()) {
    for (const auto& [id, session] : **held) ids.push_back(id);
  } else if (!first_error) {
    first_error = held.error();
  }
  for (const std::string& id : ids)
    if (!done.contains(id)) stop(id);
  if (first_error) return fail(*first_error);
  return {};
}

Status interrupt_pending_run(WorkbenchApp& app, const std::string& workbench_id, const std::string& reason) {
  std::vector<std::string> run_ids;
  {
    auto held = TRY(app.queued_runs.lock());
    for (const auto& [run_id, entry] : *held)
      if (entry.workbench_id == workbench_id) run_ids.push_back(run_id);
  }
  for (const std::string& run_id : run_ids) {
    // Raised before the interruption is recorded, so code sharing the flag can already see the
    // cancel by then.
    if (auto queued = TRY(find_queued_run(app, run_id)); queued && queued->cancel_requested)
      queued->cancel_requested->store(true);
    auto run = load_workbench_run(*app.db, run_id);
    // A run that cannot be loaded or has already ended gets no new record; its entry is only
    // dropped.
    if (!run || is_final_run_status(run->status)) {
      (void)forget_run(app, run_id);
      continue;
    }
    auto workbench = TRY(load_workbench(*app.db, run->workbench_id));
    record_run_interrupted(app, *run, workbench, reason);
  }
  return {};
}

void end_chat_runs(WorkbenchApp& app, const std::string& chat_id, const std::string& reason) {
  std::vector<std::shared_ptr<WorkbenchSession>> sessions;
  if (auto held = app.sessions.lock()) {
    for (const auto& [id, session] : **held) sessions.push_back(session);
  }
  for (const auto& session : sessions) {
    auto run = active_run_snapshot(*session);
    // Sessions busy with another chat, or with nothing, are left alone. For a match only the turn
    // is interrupted here; the session is neither removed from the map nor retired.
    if (!run || !*run || (*run)->chat_id != chat_id) continue;
    if ((*run)->cancel_requested) (*run)->cancel_requested->exchange(true);
    (void)interrupt_codex_turn(*session);
    (void)finish_workbench_run(app, *session, "run.interrupted", reason);
  }
  std::vector<std::pair<std::string, QueuedWorkbenchRun>> queued;
  if (auto held = app.queued_runs.lock()) {
    for (const auto& entry : **held) queued.push_back(entry);
  }
  for (const auto& [run_id, entry] : queued) {
    auto run = load_workbench_run(*app.db, run_id);
    if (!run || run->chat_id != chat_id) continue;
    if (entry.cancel_requested) entry.cancel_requested->store(true);
    if (is_final_run_status(run->status)) {
      (void)forget_run(app, run_id);
      continue;
    }
    if (auto workbench = load_workbench(*app.db, run->workbench_id)) record_run_interrupted(app, *run, *workbench, reason);
  }
}

Status end_runs_left_running(WorkbenchApp& app, const std::string& reason) {
  std::vector<WorkbenchRun> runs = TRY(list_unfinished_runs(*app.db));
  // These runs have no session or cancel flag in this process, so only the stored record is
  // changed.
  for (const WorkbenchRun& run : runs) record_run_interrupted(app, run, workbench_of_run(app, run), reason);
  return {};
}
