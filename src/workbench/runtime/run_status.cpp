/*
 * Rewrites a run's state inside the stored assistant message and records the matching run events.
 * The path for messages is load, edit a parsed copy of the metadata, compare, then store, announce
 * and refresh the chat. The session start and the interruption both go through that path and drop
 * its result, so their run event is appended even when the message could not be written.
 */
#include "workbench/runtime/run_status.h"

#include "core/unicode_text.h"
#include "workbench/events/run_event_log.h"
#include "workbench/runtime/live_message.h"
#include "workbench/runtime/run_registry.h"
#include "workbench/runtime/step_blocks.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"

// Matches exact strings; another status, an empty one included, counts as not final and leaves the
// live members of the message in place.
bool is_final_run_status(std::string_view status) {
  return status == "completed" || status == "failed" || status == "interrupted";
}

// Repeating a call with the same state gives false and stores nothing. An error can still come
// after the store: when the chat refresh fails, the message has already been changed and
// announced.
Result<bool> update_run_message_state(WorkbenchApp& app, const RunMessageState& state) {
  auto message = TRY(load_workbench_message(*app.db, state.message_id));
  SortedJson metadata = parse_message_metadata(message.metadata);
  // Taken from the parsed metadata rather than the raw text, so a mere difference in formatting is
  // not a change; taken before the stall marks go, so that removing them is one.
  const std::string before = compact_json(metadata);
  std::string content = message.content;
  clear_stall_marks(metadata);
  metadata["runId"] = state.run_id;
  metadata["status"] = state.status;
  // A missing summary keeps the stored one, while a missing session id below removes the stored
  // one.
  if (state.summary) metadata["summary"] = *state.summary;
  if (state.session_id) metadata["sessionId"] = *state.session_id;
  else metadata.erase("sessionId");
  set_approval_metadata(metadata, state.approvals);
  // Text the assistant has already written is kept; the summary only fills a blank message.
  if (state.content_fallback && state.summary && is_unicode_whitespace_only(content)) content = *state.summary;
  if (is_final_run_status(state.status)) {
    // Comes after the approvals were set above, so a final status leaves none behind even if the
    // caller passed some.
    metadata.erase("approval");
    metadata.erase("approvals");
    if (auto details = metadata.find("details"); details != metadata.end() && details->is_array()) {
      // Entries that ended by themselves keep their status: with "failed", the entries "running",
      // "completed" become "failed", "completed".
      for (SortedJson& entry : *details)
        if (text_member(entry, "status") == "running") entry["status"] = state.status;
    }
    settle_step_blocks(metadata, state.status);
    metadata.erase("thinking");
    metadata.erase("activeTools");
  }
  std::string after = compact_json(metadata);
  if (content == message.content && after == before) return false;
  auto stored = TRY(update_workbench_message(*app.db, state.message_id, content, after));
  emit_workbench_message_updated(app.host, *app.db, state.workbench_id, state.chat_id, "updated", stored);
  TRY(refresh_workbench_chat(app, state.workbench_id, state.chat_id));
  return true;
}

Status record_session_started(WorkbenchApp& app, WorkbenchSession& session, const std::string& thread_id,
                              const std::string& summary) {
  // Without an active run there is no message to update, and the call succeeds without recording
  // anything.
  auto run = TRY(active_run_snapshot(session));
  if (!run) return {};
  (void)update_run_message_state(app, {.workbench_id = run->workbench.id,
                                       .chat_id = run->chat_id,
                                       .message_id = run->assistant_message_id,
                                       .run_id = run->run_id,
                                       .status = "running",
                                       .summary = summary,
                                       .session_id = thread_id});
  append_run_event(app.host, *app.db, run->run_id, run->workbench,
                   {{"provider", "codex"}, {"sessionId", thread_id}, {"summary", summary}, {"type", "session.started"}});
  return {};
}

Workbench workbench_of_run(WorkbenchApp& app, const WorkbenchRun& run) {
  // A load that fails for another reason takes the same fallback, so a caller can still record the
  // run's end under the right id.
  if (auto found = load_workbench(*app.db, run.workbench_id)) return *found;
  Workbench gone;
  gone.id = run.workbench_id;
  return gone;
}

void record_run_interrupted(WorkbenchApp& app, const WorkbenchRun& run, const Workbench& workbench,
                            const std::string& reason) {
  // A run lacking either id skips the message but is still forgotten and still gets its event.
  if (run.chat_id && run.assistant_message_id) {
    (void)update_run_message_state(app, {.workbench_id = workbench.id,
                                         .chat_id = *run.chat_id,
                                         .message_id = *run.assistant_message_id,
                                         .run_id = run.id,
                                         .status = "interrupted",
                                         .summary = reason,
                                         .session_id = run.session_id,
                                         .content_fallback = true});
  }
  (void)forget_run(app, run.id);
  append_run_event(app.host, *app.db, run.id, workbench, {{"summary", reason}, {"type", "run.interrupted"}});
}
