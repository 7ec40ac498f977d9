#pragma once
// The end of a run: completed, failed or interrupted. Whoever notices the end calls `finish_workbench_run`;
// the first caller moves the run to its finishing phase (`claim_finish`) and only it goes on, so a run is
// finished once. The finish settles the message, sends "run_finished", records the final event and then the run's
// `files.changed`, empties the session's per-run state and forgets the run, also when the run has no
// live message.
#include <chrono>
#include <string>
#include <string_view>

#include "core/result.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/workbench_session.h"

inline constexpr const char* session_exited_text = "Codex session exited unexpectedly.";

// "completed", "failed", "interrupted"; any other outcome counts as "completed".
[[nodiscard]] std::string status_of_outcome(std::string_view outcome);

// When another thread is finishing the run already, waits until that finish has let it go (at most
// `other_finish_limit`), so that the run has ended when this returns.
[[nodiscard]] Status finish_workbench_run(WorkbenchApp& app, WorkbenchSession& session, std::string_view outcome,
                                          const std::string& summary);
inline constexpr std::chrono::seconds other_finish_limit{10};
// Waits until a finish of `run_id` under way has let the run go (at once when none is).
[[nodiscard]] Status await_finish_of(WorkbenchSession& session, const std::string& run_id);
// Sends "turn/interrupt" for the turn in progress when its thread and turn ids are known; no reply is
// awaited.
[[nodiscard]] Status interrupt_codex_turn(WorkbenchSession& session);
