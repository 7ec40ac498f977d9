#pragma once
// The commands that act on a Workbench run under way: answering the oldest approval request of its
// session, interrupting it, and steering its turn with more text. Approving and interrupting never wait
// for the Codex server; steering waits for its answer, so it runs as a task.
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "storage/workmate_rows.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/run_state.h"
#include "workbench/store/workbench_record.h"

// Answers the oldest queued approval of the run's session ("approve" exactly accepts) and records
// "approval.resolved". Only a request of the run that the session is running is answered.
[[nodiscard]] Status approve_workbench_run(WorkbenchApp& app, const std::string& run_id, const std::string& decision);

// Interrupts the turn of the active run, flags a run still starting, ends a queued run, and records a run
// that nothing runs any more as interrupted, without touching any session.
[[nodiscard]] Status interrupt_workbench_run(WorkbenchApp& app, const std::string& run_id);

struct SteerWorkbenchRunResult {
  WorkbenchChat chat;  // as read before the message was stored
  storage::ChatMessage user_message;
};
// {"chat", "userMessage"}.
[[nodiscard]] Json to_json(const SteerWorkbenchRunResult& result);

// Sends "turn/steer" with the text on the chat's turn in progress and stores it as a steer message.
[[nodiscard]] Result<SteerWorkbenchRunResult> steer_workbench_run(WorkbenchApp& app, const std::string& workbench_id,
                                                                  const std::string& chat_id,
                                                                  const std::string& content);
