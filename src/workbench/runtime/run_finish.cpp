/*
 * Ends a run exactly once, whichever of a completed turn, an error or a stop gets there first.
 * `finish_workbench_run` flushes what is buffered, claims the run, settles and writes its message,
 * sends "run_finished", empties the session's per-run state, records the run events and only then
 * releases the run. The phase `finishing` marks the time between claim and release; a second
 * finish in that time waits in `await_finish_of`. Parts that need the live message compare its run
 * id first and otherwise fall back to the stored message.
 */
#include "workbench/runtime/run_finish.h"

#include <fmt/format.h>

#include "codex/protocol.h"
#include "core/unicode_text.h"
#include "workbench/events/run_event_log.h"
#include "workbench/runtime/approvals.h"
#include "workbench/runtime/live_message.h"
#include "workbench/runtime/run_registry.h"
#include "workbench/runtime/run_status.h"
#include "workbench/runtime/step_blocks.h"
#include "workbench/store/workbench_run_store.h"

namespace {

// The message's final metadata and content in the live message; false when it has none for this run.
bool settle_live_message(WorkbenchSession& session, const ActiveWorkbenchRun& run, std::string_view outcome,
                         const std::string& status, const std::string& summary,
                         const std::optional<std::string>& thread_id) {
  // The lock is held for all the changes, so no reader sees the new status beside old approvals or
  // running steps. Nothing is written here; the caller's forced `stream_thinking` does that.
  auto held = session.live_message.lock();
  if (!held || !(*held)->has_value() || (**held)->run_id != run.run_id) return false;
  LiveAssistantMessage& live = ***held;
  SortedJson& metadata = live.metadata;
  clear_stall_marks(metadata);
  metadata["status"] = status;
  metadata["summary"] = summary;
  if (thread_id) metadata["sessionId"] = *thread_id;
  else metadata.erase("sessionId");
  metadata.erase("approval");
  metadata.erase("approvals");
  settle_step_blocks(metadata, status);
  metadata.erase("thinking");
  metadata.erase("activeTools");
  // A failed or interrupted run without visible text shows its summary as the answer. A completed
  // run may stay empty, and text already streamed is kept.
  if (outcome != "run.completed" && is_unicode_whitespace_only(live.content)) live.content = summary;
  return true;
}

// Sends "run_finished" with the message's next stream number.
void send_run_finished(WorkbenchApp& app, WorkbenchSession& session, const ActiveWorkbenchRun& run,
                       const SortedJson& payload) {
  uint64_t seq = 0;
  bool live = false;
  if (auto held = session.live_message.lock(); held && (*held)->has_value() && (**held)->run_id == run.run_id) {
    // Counted up and sent under one lock, so no other event can take the number or overtake this
    // one.
    seq = ++(**held)->stream_seq;
    live = true;
    emit_workbench_message_stream(app.host, run.workbench.id, run.chat_id, run.assistant_message_id, "run_finished",
                                  seq, payload);
  }
  if (live) return;
  // No live message: number after what the stored message last saw.
  if (auto message = load_workbench_message(*app.db, run.assistant_message_id)) {
    // With a stored "streamSeq" of 41 the event gets 42. When there is no message or no unsigned
    // number, it gets 1.
    SortedJson metadata = parse_message_metadata(message->metadata);
    if (auto stored = metadata.find("streamSeq"); stored != metadata.end() && stored->is_number_unsigned())
      seq = stored->get<uint64_t>();
  }
  emit_workbench_message_stream(app.host, run.workbench.id, run.chat_id, run.assistant_message_id, "run_finished",
                                seq + 1, payload);
}

// Empties the per-run state of the session; a turn still in progress is retired, so that what the server
// still sends for it touches no later run.
void clear_run_state(WorkbenchSession& session, const ActiveWorkbenchRun& run) {
  std::deque<WorkbenchApproval> declined;
  // The run lock is let go at the end of this statement, so the approvals are declined without
  // holding it.
  if (auto held = session.run.lock()) declined = retire_run_turn(**held);
  decline_approvals(session, declined);
  (void)clear_item_outputs(session);
  // The run id is compared again so that a live message belonging to another run is left alone.
  if (auto held = session.live_message.lock(); held && (*held)->has_value() && (**held)->run_id == run.run_id)
    (*held)->reset();
}

}  // namespace

std::string status_of_outcome(std::string_view outcome) {
  if (outcome == "run.failed") return "failed";
  if (outcome == "run.interrupted") return "interrupted";
  return "completed";
}

Status await_finish_of(WorkbenchSession& session, const std::string& run_id) {
  // Wakes when the run is released or another run has taken its place. It also returns success
  // once `other_finish_limit` has passed, so success alone does not prove that the other finish is
  // done.
  auto held = TRY(session.run.lock());
  held.wait_until(session.run_released, std::chrono::steady_clock::now() + other_finish_limit,
                  [&](const RunState& state) { return state.phase != RunPhase::finishing || !run_is(state, run_id); });
  return {};
}

Status finish_workbench_run(WorkbenchApp& app, WorkbenchSession& session, std::string_view outcome,
                            const std::string& summary) {
  (void)stream_step_block(app, session, true, std::nullopt);
  (void)stream_text_delta(app, session, true);
  std::optional<std::string> finishing_run;  // the run another finish has
  std::optional<ActiveWorkbenchRun> claimed;
  // Check and claim happen in one state change, so of two finishes arriving together only one gets
  // `claimed`. The text and output were flushed before it, while the run was not yet marked as
  // finishing.
  TRY(change_run(session, fmt::format("the finish as {}", outcome), [&](RunState& state) {
    if (state.phase == RunPhase::finishing && state.run) finishing_run = state.run->run_id;
    // A stop or an exit of a session without a run is no dropped event: there is only nothing to end.
    if (state.phase == RunPhase::idle) return Transition{};
    return claim_finish(state, claimed);
  }));
  // Without a claim there is either another finish to wait for or no run to end; in the latter
  // case leftover output and the live message are dropped.
  if (!claimed) {
    if (finishing_run) return await_finish_of(session, *finishing_run);
    TRY(clear_item_outputs(session));
    if (auto held = session.live_message.lock()) (*held)->reset();
    return {};
  }
  const ActiveWorkbenchRun& run = *claimed;
  // An error while reading the thread id counts as having none: the events then carry a null
  // "sessionId" and the finish goes on.
  std::optional<std::string> thread_id = session_thread_id(session, run.chat_id).value_or(std::nullopt);
  std::string status = status_of_outcome(outcome);

  // With a live message the forced write stores it and announces the chat. Otherwise the stored
  // message is updated directly, with the same rule that only a run that did not complete may take
  // its summary as content.
  if (settle_live_message(session, run, outcome, status, summary, thread_id)) {
    (void)stream_thinking(app, session, true, true);
  } else {
    (void)update_run_message_state(app, {.workbench_id = run.workbench.id,
                                         .chat_id = run.chat_id,
                                         .message_id = run.assistant_message_id,
                                         .run_id = run.run_id,
                                         .status = status,
                                         .summary = summary,
                                         .session_id = thread_id,
                                         .content_fallback = outcome != "run.completed"});
  }
  // Must come before `clear_run_state`, which drops the live message the event takes its number
  // from.
  send_run_finished(app, session, run,
                    {{"sessionId", or_null<SortedJson>(thread_id)}, {"status", status}, {"summary", summary}});
  clear_run_state(session, run);

  append_run_event(app.host, *app.db, run.run_id, run.workbench,
                   {{"provider", "codex"}, {"sessionId", or_null<SortedJson>(thread_id)}, {"summary", summary},
                    {"type", std::string(outcome)}});
  // Only a run with a snapshot from its start can be compared. A failing comparison leaves out the
  // file event but does not stop the release below.
  if (run.files_before) {
    if (auto changed = diff_file_snapshots(session.folder_path, *run.files_before))
      append_run_event(app.host, *app.db, run.run_id, run.workbench, SortedJson(*changed));
  }
  // Only now is the Workbench free for its next run: the folder has been compared.
  (void)change_run(session, "the end of a finish", [&](RunState& state) { return release_run(state, run.run_id); });
  // Comes after the phase has changed, because the waiters in `await_finish_of` test the phase
  // when they wake.
  session.run_released.notify_all();
  TRY(forget_run(app, run.run_id));
  return touch_session_activity(session);
}

// Run and turn id are read in one go, so they belong together. Without a run, a thread id or a
// turn id there is nothing to address, and that counts as success.
Status interrupt_codex_turn(WorkbenchSession& session) {
  auto [run, turn] = TRY(read_run(session, [](const RunState& state) { return std::pair{state.run, state.turn_id}; }));
  if (!run) return {};
  auto thread_id = TRY(session_thread_id(session, run->chat_id));
  if (!thread_id || !turn) return {};
  // The request carries an id but no waiter is registered for it, so this can be called on the
  // reader thread, which would otherwise wait for a reply only it can read.
  auto id = next_workbench_request_id(*session.rpc.request_counter);
  if (!id) return {};
  (void)write_runner_line(*session.rpc.stdin_writer,
                          {{"id", *id}, {"method", codex::method::turn_interrupt}, {"params", {{"threadId", *thread_id}, {"turnId", *turn}}}});
  return {};
}
