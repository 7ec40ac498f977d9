#pragma once
// The thread of one run: it finds or starts its Workbench's server, starts the turn (once more on a new
// server when the first start fails) and records a failed start or an early interruption.
#include "core/result.h"
#include "workbench/runtime/run_start.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/workbench_session.h"

void workbench_run_thread(WorkbenchApp& app, WorkbenchRunRequest request);

// Claims the session for the run, takes the folder's before snapshot, gets the chat's Codex thread and
// sends "turn/start". Success also when the run was ended as interrupted.
[[nodiscard]] Status start_codex_turn(WorkbenchApp& app, WorkbenchSession& session, const WorkbenchRunRequest& request);
