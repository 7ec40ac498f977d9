#pragma once
// The Workbench runtime's parts of the application state, all keyed by Workbench id: each Workbench has its
// own Codex App Server even when another Workbench links the same folder.
#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

struct WorkbenchSession;
struct CodexAccountServer;
using WorkbenchLoginSession = CodexAccountServer;

// A run that is accepted and whose turn has not started, with the flag an interrupt sets to stop it. The
// same flag object travels with the run's request and its active run.
struct QueuedWorkbenchRun {
  std::string workbench_id;
  std::shared_ptr<std::atomic<bool>> cancel_requested;
};

using WorkbenchSessionMap = std::unordered_map<std::string, std::shared_ptr<WorkbenchSession>>;
using QueuedRunMap = std::unordered_map<std::string, QueuedWorkbenchRun>;  // run id ->
using RunIndexMap = std::unordered_map<std::string, std::string>;           // run id -> Workbench id
