#pragma once
// A Codex App Server's process: asking without waiting whether it still runs, and ending it with every
// process of its group.
#include <optional>
#include <variant>

#include "core/guarded.h"
#include "core/process_runner.h"
#include "core/result.h"
#include "workbench/runtime/workbench_app.h"

using SharedChild = std::shared_ptr<Guarded<std::optional<ChildProcess>>>;

struct RunnerRunning {};
struct RunnerEnded {
  bool success;  // exit code 0
};
using RunnerExitStatus = std::variant<RunnerRunning, RunnerEnded>;

// Without waiting; a server found ended has its leftover process group ended as well.
// "Failed to inspect runner process: {}".
[[nodiscard]] Result<RunnerExitStatus> runner_exit_status(Guarded<std::optional<ChildProcess>>& child);
[[nodiscard]] bool runner_has_ended(const Result<RunnerExitStatus>& status);

// Ends the server's process group with SIGKILL and waits for its end (checking every `stop_poll`, at most
// `stop_wait`): "Failed to inspect runner process: {}", "Failed while waiting for runner exit: {}",
// "Timed out waiting for runner process {} to exit.". A server that has ended already is success.
[[nodiscard]] Status stop_runner_process_tree(Guarded<std::optional<ChildProcess>>& child,
                                              const RuntimeTimings& timings);
