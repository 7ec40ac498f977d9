/*
 * Handles Codex's requests for consent from arrival to answer. queue_codex_approval turns a
 * request into a WorkbenchApproval and either approves it at once, queues it on the session's run
 * and announces it, or declines it. Later take_oldest_approval removes one from the queue and
 * send_approval_decision writes the answer to the server's stdin. The queue lives in RunState and
 * is reached only through read_run and change_run, which hand out copies, so events and replies
 * are sent from those copies.
 */
#include "workbench/runtime/approvals.h"

#include <fmt/format.h>

#include "codex/protocol.h"
#include "workbench/events/run_event_log.h"
#include "workbench/runtime/live_message.h"
#include "workbench/runtime/step_blocks.h"

namespace {

constexpr std::string_view command_method = codex::method::command_approval;
constexpr std::string_view file_method = codex::method::file_change_approval;
constexpr std::string_view permissions_method = codex::method::permissions_approval;

std::string tool_name_of(std::string_view method) {
  if (method == command_method) return "commandExecution";
  if (method == file_method) return "fileChange";
  if (method == permissions_method) return "permissions";
  return "approval";
}

// Null stands both for a missing key and for params that are no object, so callers can copy
// members without checking.
SortedJson param(const SortedJson& params, const char* key) {
  if (!params.is_object()) return nullptr;
  auto found = params.find(key);
  return found == params.end() ? SortedJson(nullptr) : *found;
}

}  // namespace

bool is_approval_method(std::string_view method) {
  return method == command_method || method == file_method || method == permissions_method;
}

std::string approval_policy_for_access_mode(std::string_view access_mode) {
  if (access_mode == "open") return "never";
  if (access_mode == "balanced") return "on-request";
  return "untrusted";
}

WorkbenchApproval approval_from_request(std::string_view method, const SortedJson& message) {
  WorkbenchApproval approval;
  approval.method = std::string(method);
  approval.params = message.contains("params") ? message.at("params") : SortedJson(nullptr);
  // Kept as JSON, not as text: a JSON-RPC id may be a number or a string, and the reply has to
  // carry the same value back.
  approval.request_id = message.contains("id") ? message.at("id") : SortedJson(nullptr);
  approval.approval_id = text_member(approval.params, "approvalId");
  // The item's id stands in when the request has no approvalId; with neither, approval_id stays
  // absent and is written as null.
  if (!approval.approval_id) approval.approval_id = text_member(approval.params, "itemId");
  if (method == command_method) {
    // Without a text "command" the sentence ends in the plain word: "Codex is requesting approval
    // to run: command".
    approval.summary = fmt::format("Codex is requesting approval to run: {}",
                                   text_member(approval.params, "command").value_or("command"));
  } else if (method == file_method) {
    approval.summary = "Codex is requesting approval to write files.";
  } else if (method == permissions_method) {
    approval.summary = "Codex is requesting additional permissions.";
  } else {
    approval.summary = "Codex is requesting approval.";
  }
  return approval;
}

SortedJson approval_to_json(const WorkbenchApproval& approval) {
  SortedJson out = {{"approvalId", approval.approval_id ? SortedJson(*approval.approval_id) : SortedJson(nullptr)},
                    {"provider", approval.provider},
                    {"summary", approval.summary},
                    {"toolName", tool_name_of(approval.method)}};
  // These nine keys are written for every kind of approval, null where the request has no such
  // member, so the shape of the object does not depend on the method.
  for (const char* key : {"command", "cwd", "reason", "blockedPath", "threadId", "turnId", "itemId", "permissions",
                          "grantRoot"})
    out[key] = param(approval.params, key);
  return out;
}

SortedJson approvals_to_json(const std::vector<WorkbenchApproval>& approvals) {
  SortedJson out = SortedJson::array();
  for (const WorkbenchApproval& approval : approvals) out.push_back(approval_to_json(approval));
  return out;
}

std::string approval_queue_summary(const std::vector<WorkbenchApproval>& approvals) {
  // front() is reached only with exactly one entry; an empty list gives "0 approvals waiting.".
  if (approvals.size() == 1) return approvals.front().summary;
  return fmt::format("{} approvals waiting.", approvals.size());
}

Status send_approval_decision(WorkbenchSession& session, const WorkbenchApproval& approval,
                              std::string_view decision) {
  // Anything but this exact text declines, "Approve" and the empty string included.
  bool approve = decision == "approve";
  SortedJson result = SortedJson::object();
  if (approval.method == command_method || approval.method == file_method) {
    result = {{"decision", approve ? "accept" : "decline"}};
  } else if (approval.method == permissions_method) {
    SortedJson asked = param(approval.params, "permissions");
    // A permissions request has no accept or decline word: approving echoes back what was asked,
    // and declining grants an empty object. A request without "permissions" gets the empty object
    // even when approved.
    SortedJson granted = approve && approval.params.is_object() && approval.params.contains("permissions")
                             ? asked
                             : SortedJson::object();
    result = {{"permissions", granted}, {"scope", "turn"}};
  }
  return write_runner_line(*session.rpc.stdin_writer, {{"id", approval.request_id}, {"result", result}});
}

void queue_codex_approval(WorkbenchApp& app, WorkbenchSession& session, std::string_view method,
                          const SortedJson& message) {
  // -32601 is JSON-RPC's "method not found". The reply carries the request's id, so the server can
  // match the refusal to its request.
  if (!is_approval_method(method)) {
    SortedJson id = message.contains("id") ? message.at("id") : SortedJson(nullptr);
    (void)write_runner_line(*session.rpc.stdin_writer,
                            {{"error", {{"code", -32601}, {"message", fmt::format("Method not supported: {}", method)}}},
                             {"id", id}});
    return;
  }
  WorkbenchApproval approval = approval_from_request(method, message);
  auto auto_approve = read_run(session, [](const RunState& state) {
    return run_is_live(state) && state.run->access_mode == "open";
  });
  // A failed read of the run counts as not open, and a failed write of the approval falls through
  // to the queueing below instead of returning.
  if (auto_approve && *auto_approve) {
    if (send_approval_decision(session, approval, "approve")) {
      (void)record_visible_progress(session, approval.approval_id);
      return;
    }
  }
  // Both are filled inside the change, so the event and status sent afterwards describe the queue
  // exactly as this request left it, even if another thread alters it meanwhile.
  std::optional<ActiveWorkbenchRun> run;
  std::vector<WorkbenchApproval> queued;
  auto queued_now = change_run(session, method, [&](RunState& state) {
    Transition done = queue_approval(state, approval);
    if (done.accepted()) {
      run = state.run;
      queued.assign(state.approvals.begin(), state.approvals.end());
    }
    return done;
  });
  // The server still gets an answer when the run cannot take the request. Past this point the
  // transition was accepted, which is what fills `run`.
  if (!queued_now || !queued_now->accepted()) {
    (void)send_approval_decision(session, approval, "decline");
    return;
  }
  SortedJson approvals = approvals_to_json(queued);
  std::string summary = approval_queue_summary(queued);
  SortedJson form = approval_to_json(approval);
  // queueLength and summary describe the whole queue, the new request included, while the members
  // copied from `form` belong to the new request alone.
  SortedJson payload = {{"provider", "codex"}, {"queueLength", queued.size()}, {"summary", summary},
                        {"type", "approval.requested"}};
  for (const char* key : {"approvalId", "toolName", "command", "cwd", "reason", "threadId", "turnId", "itemId",
                          "permissions", "grantRoot"})
    payload[key] = form[key];
  append_run_event(app.host, *app.db, run->run_id, run->workbench, payload);
  (void)update_session_status(app, session, "awaiting_approval", summary, std::nullopt, approvals);
}

Result<std::vector<WorkbenchApproval>> pending_approvals(WorkbenchSession& session) {
  return read_run(session, [](const RunState& state) {
    return std::vector<WorkbenchApproval>(state.approvals.begin(), state.approvals.end());
  });
}

// The approval and the list of those left are taken in one change of the run, so two callers
// cannot take the same approval and `remaining` matches the moment of removal.
Result<TakenApproval> take_oldest_approval(WorkbenchSession& session, const std::string& run_id) {
  std::optional<WorkbenchApproval> approval;
  std::vector<WorkbenchApproval> remaining;
  auto taken = TRY(change_run(session, "the approval answer of run " + run_id, [&](RunState& state) {
    Transition done = take_approval(state, run_id, approval);
    if (done.accepted()) remaining.assign(state.approvals.begin(), state.approvals.end());
    return done;
  }));
  // A transition that was not accepted carries its reason in `dropped`, which becomes the error
  // text.
  if (!taken.accepted()) return fail(*taken.dropped);
  return TakenApproval{std::move(*approval), std::move(remaining)};
}

void decline_approvals(WorkbenchSession& session, const std::deque<WorkbenchApproval>& approvals) {
  // A failed write is ignored, so the approvals after it are still attempted.
  for (const WorkbenchApproval& approval : approvals) (void)send_approval_decision(session, approval, "decline");
}
