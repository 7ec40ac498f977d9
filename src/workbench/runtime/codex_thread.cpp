/*
 * Settles which Codex thread a chat's turn runs on and what text it sends. ensure_codex_session
 * takes the active run's chat id and looks it up in the session's thread_ids. A hit returns that
 * thread with the prompt unchanged, while a miss starts a thread over the session's RPC pipe,
 * remembers its id and sends the chat's stored messages as a transcript. A run must therefore be
 * active before the call.
 */
#include "workbench/runtime/codex_thread.h"

#include "codex/protocol.h"
#include "core/unicode_text.h"
#include "workbench/runtime/approvals.h"
#include "workbench/runtime/rpc_pipe.h"
#include "workbench/runtime/run_status.h"
#include "workbench/runtime/step_blocks.h"
#include "workbench/store/workbench_run_store.h"

namespace {

// Metadata that is absent, malformed or not an object counts as an ordinary message, since the
// parse is told not to throw.
bool is_steering_message(const storage::ChatMessage& message) {
  if (!message.metadata) return false;
  SortedJson metadata = SortedJson::parse(*message.metadata, nullptr, false);
  if (!metadata.is_object()) return false;
  if (text_member(metadata, "kind") == "steer") return true;
  return text_member(metadata, "steerRunId").has_value();
}

}  // namespace

Result<std::pair<std::string, std::string>> ensure_codex_session(WorkbenchApp& app, WorkbenchSession& session,
                                                                 const std::string& prompt,
                                                                 const RunSettings& settings) {
  auto run = TRY(active_run_snapshot(session));
  if (!run) return fail(no_active_run_text);
  {
    // The lock ends with this block, so the map is not held while a new thread is being requested.
    auto held = TRY(session.thread_ids.lock());
    auto found = held->find(run->chat_id);
    if (found != held->end()) {
      std::string thread_id = found->second;
      TRY(record_session_started(app, session, thread_id, "Using live Codex session."));
      // The running thread already has the earlier turns, so a transcript would repeat them.
      return std::pair{thread_id, prompt};
    }
  }
  SortedJson params = {{"approvalPolicy", approval_policy_for_access_mode(settings.access_mode)},
                       {"config", {{"model_reasoning_effort", settings.reasoning_effort}}},
                       {"cwd", session.folder_path.string()},
                       {"model", settings.model},
                       {"personality", "pragmatic"},
                       {"sandbox", "workspace-write"},
                       {"serviceTier", settings.service_tier ? SortedJson(*settings.service_tier) : SortedJson(nullptr)}};
  SortedJson result = TRY(workbench_rpc_request(session.rpc, codex::method::thread_start, params, app.settings.timings.request_timeout));
  std::optional<std::string> thread_id;
  if (result.is_object() && result.contains("thread")) thread_id = text_member(result.at("thread"), "id");
  if (!thread_id) return fail("Codex thread did not start correctly.");
  TRY(session.thread_ids.lock())->insert_or_assign(run->chat_id, *thread_id);
  TRY(record_session_started(app, session, *thread_id, "Codex session initialized."));
  std::string text = TRY(build_transcript_prompt(app, run->chat_id, run->assistant_message_id, prompt));
  return std::pair{*thread_id, text};
}

Result<std::string> build_transcript_prompt(WorkbenchApp& app, const std::string& chat_id,
                                            const std::string& excluded_message_id, const std::string& prompt) {
  auto messages = TRY(list_workbench_messages(*app.db, chat_id));
  std::vector<std::string> rendered;
  for (const storage::ChatMessage& message : messages) {
    // This is the answer the current run is about to fill, not part of the history.
    if (message.id == excluded_message_id) continue;
    // Only assistant messages are dropped for being blank; a blank user message stays in the
    // transcript.
    if (message.role == "assistant" && is_unicode_whitespace_only(message.content)) continue;
    if (is_steering_message(message)) continue;
    rendered.push_back(unicode_upper(message.role) + ": " + message.content);
  }
  // In a chat's first turn only the question is left, so the count is 1 and the bare prompt goes
  // out. From 2 on, the prompt argument is unused and the question must already be stored as the
  // last message.
  if (rendered.size() < 2) return prompt;
  std::string text = "Continue this Workbench chat using the prior transcript below.\n\n";
  for (size_t i = 0; i < rendered.size(); ++i) {
    if (i) text += "\n\n";
    text += rendered[i];
  }
  text += "\n\nRespond to the final USER message.";
  return text;
}
