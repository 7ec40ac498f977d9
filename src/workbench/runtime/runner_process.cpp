/*
 * Polls and ends a child process that several threads share behind one lock. Each look takes the
 * lock briefly and never waits for the process while holding it, so the status stays readable to
 * other threads during a stop.
 */
#include "workbench/runtime/runner_process.h"

#include <thread>

#include <fmt/format.h>

// An empty slot reads as ended without success, the same as a nonzero exit code.
Result<RunnerExitStatus> runner_exit_status(Guarded<std::optional<ChildProcess>>& child) {
  auto held = TRY(child.lock());
  if (!held->has_value()) return RunnerExitStatus(RunnerEnded{false});
  auto ended = (*held)->try_wait_ending_group();
  if (!ended) return fail("Failed to inspect runner process: " + ended.error());
  if (!ended->has_value()) return RunnerExitStatus(RunnerRunning{});
  return RunnerExitStatus(RunnerEnded{**ended == 0});
}

// A status that cannot be read counts as ended, so the exit watcher leaves its loop on an error
// instead of polling forever.
bool runner_has_ended(const Result<RunnerExitStatus>& status) {
  return !status || std::holds_alternative<RunnerEnded>(*status);
}

Status stop_runner_process_tree(Guarded<std::optional<ChildProcess>>& child, const RuntimeTimings& timings) {
  pid_t pid = -1;
  {
    auto held = TRY(child.lock());
    if (!held->has_value()) return {};
    auto ended = (*held)->try_wait_ending_group();
    if (!ended) return fail("Failed to inspect runner process: " + ended.error());
    if (ended->has_value()) return {};
    // Copied while the lock is held, for the timeout message written after it is released.
    pid = (*held)->pid();
    (*held)->kill_tree();
  }
  auto deadline = std::chrono::steady_clock::now() + timings.stop_wait;
  for (;;) {
    {
      auto held = TRY(child.lock());
      auto ended = (*held)->try_wait_ending_group();
      if (!ended) return fail("Failed while waiting for runner exit: " + ended.error());
      if (ended->has_value()) return {};
    }
    // Checked after the poll, so the process is looked at once more even with a wait of zero.
    if (std::chrono::steady_clock::now() >= deadline)
      return fail(fmt::format("Timed out waiting for runner process {} to exit.", pid));
    std::this_thread::sleep_for(timings.stop_poll);
  }
}
