/*
 * Both registries are locked one at a time, each lock held just for its own lookup or erase, and
 * lookups hand back copies, so callers keep no reference into a map.
 */
#include "workbench/runtime/run_registry.h"

Status forget_run(WorkbenchApp& app, const std::string& run_id) {
  TRY(app.queued_runs.lock())->erase(run_id);
  TRY(app.run_index.lock())->erase(run_id);
  return {};
}

Status dequeue_workbench_run(WorkbenchApp& app, const std::string& run_id) {
  TRY(app.queued_runs.lock())->erase(run_id);
  return {};
}

Result<std::optional<QueuedWorkbenchRun>> find_queued_run(WorkbenchApp& app, const std::string& run_id) {
  auto held = TRY(app.queued_runs.lock());
  auto found = held->find(run_id);
  if (found == held->end()) return std::optional<QueuedWorkbenchRun>();
  return std::optional<QueuedWorkbenchRun>(found->second);
}

Result<std::shared_ptr<WorkbenchSession>> session_of_run(WorkbenchApp& app, const std::string& run_id) {
  std::string workbench_id;
  {
    auto held = TRY(app.run_index.lock());
    auto found = held->find(run_id);
    if (found == held->end()) return std::shared_ptr<WorkbenchSession>();
    // The id is copied out so that the index lock is gone before the session lookup below starts.
    workbench_id = found->second;
  }
  return session_for_workspace(app, workbench_id);
}
