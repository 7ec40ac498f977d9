#pragma once
// The run's status in its stored assistant message, for the paths that have no live message to edit:
// the start of the Codex session, a run that fails before it runs, an interrupted run.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/workbench_session.h"

inline constexpr const char* run_interrupted_by_user = "Run interrupted by user.";

[[nodiscard]] bool is_final_run_status(std::string_view status);

struct RunMessageState {
  std::string workbench_id;
  std::string chat_id;
  std::string message_id;
  std::string run_id;
  std::string status;
  std::optional<std::string> summary;
  std::optional<std::string> session_id;
  std::optional<SortedJson> approvals;
  bool content_fallback = false;  // an empty or blank content takes the summary
};
// Writes "runId", "status", "summary", "sessionId" and the approvals into the stored message; a final
// status also settles its steps and removes the live-only members. Gives whether it wrote.
[[nodiscard]] Result<bool> update_run_message_state(WorkbenchApp& app, const RunMessageState& state);

// The active run is running on the Codex thread: its message says so and session.started is recorded.
[[nodiscard]] Status record_session_started(WorkbenchApp& app, WorkbenchSession& session,
                                            const std::string& thread_id, const std::string& summary);

// The run's Workbench, or one that carries only its id when the Workbench has been deleted since.
[[nodiscard]] Workbench workbench_of_run(WorkbenchApp& app, const WorkbenchRun& run);

// A run that no session runs ends as interrupted: its message, its registries and run.interrupted.
void record_run_interrupted(WorkbenchApp& app, const WorkbenchRun& run, const Workbench& workbench,
                            const std::string& reason);
