#pragma once
// Server requests that wait for the user's consent: running a command, writing files, more permissions.
// They are queued on the session of the active run, answered at once in access mode "open", and
// declined when no run can take them or the queue is cleared. Any other server request is refused with a
// JSON-RPC error, so that nothing outside the three kinds is ever approved.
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
// Takes the oldest approval out of the queue, none when it is empty.
[[nodiscard]] Result<std::optional<WorkbenchApproval>> take_oldest_approval(WorkbenchSession& session);
// Empties the queue; every approval in it is declined on the server.
[[nodiscard]] Status clear_approval_queue(WorkbenchSession& session);
