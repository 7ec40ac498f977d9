#pragma once
// The stall watchdog of a session, every `watchdog_tick`: a stalled notice after `stall_after` without
// output or visible progress, a still-running note on the active item's block while only invisible output
// arrives, and the failure of a run that wrote nothing for `silence_limit` or showed nothing for
// `after_item_limit` after its last item completed. A failure writes one line to the stall log, stops the
// server (so the agent no longer changes the folder) and fails the run once. Paused while approvals wait.
#include <memory>

#include "core/json.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/workbench_session.h"

inline constexpr const char* stalled_text = "Still working. No new activity yet.";
inline constexpr const char* stall_failure_text = "Codex stopped responding before finishing this turn.";
inline constexpr const char* stall_log_name = "workbench-stalls.log";

void run_stall_watchdog(WorkbenchApp& app, const std::shared_ptr<WorkbenchSession>& session);

// Appends one record as a line to the stall log in `dir`; a file past `limit_bytes` moves to ".1" first.
[[nodiscard]] Status append_stall_record(const std::filesystem::path& dir, const SortedJson& record,
                                         uint64_t limit_bytes);
