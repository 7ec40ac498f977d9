#pragma once
// The run registries of the application state: queued runs and the index from run to Workbench.
#include <optional>
#include <string>

#include "core/result.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/workbench_session.h"

// Removes the run from both registries (a missing entry is no error).
[[nodiscard]] Status forget_run(WorkbenchApp& app, const std::string& run_id);
[[nodiscard]] Status dequeue_workbench_run(WorkbenchApp& app, const std::string& run_id);
// A copy of the run's queued entry (sharing its cancel flag), none when it is not queued.
[[nodiscard]] Result<std::optional<QueuedWorkbenchRun>> find_queued_run(WorkbenchApp& app, const std::string& run_id);
// The session that runs it: none when the run is not indexed or its Workbench has no session.
[[nodiscard]] Result<std::shared_ptr<WorkbenchSession>> session_of_run(WorkbenchApp& app, const std::string& run_id);
