#pragma once
// Server requests that wait for the user's consent: running a command, writing files, more permissions.
// They are queued on the session of the active run, answered at once in access mode "open", and
// declined when no run can take them or the queue is cleared. Any other server request is refused with a
// JSON-RPC error, so that nothing outside the three kinds is ever approved.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/workbench_session.h"

[[nodiscard]] bool is_approval_method(std::string_view method);
// "never" for "open", "on-request" for "balanced", "untrusted" for anything else.
[[nodiscard]] std::string approval_policy_for_access_mode(std::string_view access_mode);

[[nodiscard]] WorkbenchApproval approval_from_request(std::string_view method, const SortedJson& message);
[[nodiscard]] SortedJson approval_to_json(const WorkbenchApproval& approval);
[[nodiscard]] SortedJson approvals_to_json(const std::vector<WorkbenchApproval>& approvals);
// The summary standing for a queue: the one approval's, or "{n} approvals waiting.".
[[nodiscard]] std::string approval_queue_summary(const std::vector<WorkbenchApproval>& approvals);

// On the stdout reader's thread, for every message with a text "method" and an "id".
void queue_codex_approval(WorkbenchApp& app, WorkbenchSession& session, std::string_view method,
                          const SortedJson& message);

// Answers the approval: accepted only for the decision "approve" exactly.
[[nodiscard]] Status send_approval_decision(WorkbenchSession& session, const WorkbenchApproval& approval,
                                            std::string_view decision);
[[nodiscard]] Result<std::vector<WorkbenchApproval>> pending_approvals(WorkbenchSession& session);
struct TakenApproval {
  WorkbenchApproval approval;
  std::vector<WorkbenchApproval> remaining;
};
// The oldest approval of run `run_id` leaves its queue, with those that still wait; fails with the
// approval command's texts when that run does not hold the session, runs in "open" or waits on none.
[[nodiscard]] Result<TakenApproval> take_oldest_approval(WorkbenchSession& session, const std::string& run_id);
// Declines each of `approvals` on the server (they have left the run's queue).
void decline_approvals(WorkbenchSession& session, const std::deque<WorkbenchApproval>& approvals);
