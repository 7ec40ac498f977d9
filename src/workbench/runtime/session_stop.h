#pragma once
// Stopping Workbench sessions: on relink, delete, an interrupt of a run that no session runs, sign-out and
// quit. The session leaves the map, its server's process group is ended, then its active run and every
// queued run of the Workbench are recorded as interrupted with the reason.
#include <string>
#include <string_view>

#include "core/result.h"
#include "workbench/runtime/workbench_app.h"

inline constexpr const char* app_closing_reason = "Elvora is closing.";
inline constexpr const char* signed_out_reason = "Run interrupted because ChatGPT was signed out.";

[[nodiscard]] Status stop_workspace_session(WorkbenchApp& app, const std::string& workbench_id,
                                            const std::string& reason);
// Stops every Workbench with a known run and every session; goes on past a failure and gives the first.
[[nodiscard]] Status shutdown_workbench_sessions(WorkbenchApp& app, const std::string& reason);
// Records every queued run of the Workbench as interrupted (setting its cancel flag).
[[nodiscard]] Status interrupt_pending_run(WorkbenchApp& app, const std::string& workbench_id,
                                           const std::string& reason);

inline constexpr const char* chat_deleted_reason = "Run interrupted because the Workbench chat was deleted.";
// Ends every run of the chat, under way on any Workbench's session or still queued, as interrupted.
void end_chat_runs(WorkbenchApp& app, const std::string& chat_id, const std::string& reason);

// Ends the runs that an earlier start of the program left queued, running or awaiting approval (it was
// killed or crashed before it could stop them) as interrupted with `reason`, keeping the text each had
// stored. Called at start-up, before any run of this start exists.
[[nodiscard]] Status end_runs_left_running(WorkbenchApp& app, const std::string& reason);
