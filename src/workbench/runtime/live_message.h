#pragma once
// The live assistant message of a session's active run: its text, thinking and step blocks in memory,
// numbered "workbench-message-stream" events for the front end, and writes of the message at a bounded
// rate. An event is numbered and posted in one hold of the `live_message` lock (posting never waits), so
// the page receives a message's events in the order of their numbers.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/runtime/workbench_session.h"

// Sets up the live message from the active run's stored assistant message; the stream numbering goes on
// from its "streamSeq".
[[nodiscard]] Status open_live_message(WorkbenchApp& app, WorkbenchSession& session);
// Numbers and sends one stream event; gives its number.
[[nodiscard]] Result<uint64_t> emit_live_message_event(WorkbenchApp& app, WorkbenchSession& session,
                                                       std::string_view event_type, const SortedJson& payload);
// Sends the pending thinking and text as "thinking_delta" and "text_delta"; unforced only once
// `text_flush_interval` has passed since the last stream event.
[[nodiscard]] Status stream_text_delta(WorkbenchApp& app, WorkbenchSession& session, bool force);
// Writes the message when its content or metadata changed; unforced at most every `persist_interval`.
// With `announce_chat` the chat is announced as updated too. Gives whether it wrote.
[[nodiscard]] Result<bool> stream_thinking(WorkbenchApp& app, WorkbenchSession& session, bool force,
                                           bool announce_chat);
// Flushes buffered item output into the step blocks ("step_updated"); unforced an item is flushed once
// `output_flush_interval` passed since its last flush, or when it is `item_id`.
[[nodiscard]] Status stream_step_block(WorkbenchApp& app, WorkbenchSession& session, bool force,
                                       const std::optional<std::string>& item_id);

[[nodiscard]] Status append_agent_text(WorkbenchSession& session, std::string_view delta);
[[nodiscard]] Status append_thinking_text(WorkbenchSession& session, std::string_view delta);
[[nodiscard]] Status start_thinking_part(WorkbenchApp& app, WorkbenchSession& session);
// Buffers output of a command or file-change item (dropped once its preview was cut).
[[nodiscard]] Status append_item_output(WorkbenchSession& session, const std::string& item_id,
                                        std::string_view kind, std::string_view delta);
[[nodiscard]] Status clear_item_outputs(WorkbenchSession& session);

// Places a step block (replacing the block of the same item) and sends `phase` with it, after the pending
// text. The message is written at the unforced pace.
[[nodiscard]] Status place_step_block(WorkbenchApp& app, WorkbenchSession& session, SortedJson block,
                                      std::string_view phase);
// Sets the watchdog's note on the running block of `item_id` and sends "step_updated"; gives whether a
// block was found.
[[nodiscard]] Result<bool> note_step_block(WorkbenchApp& app, WorkbenchSession& session, const std::string& item_id);

// The status of the live message: metadata, "status_updated" (and "approval_queue_updated" when
// approvals are given), a forced write and visible progress.
[[nodiscard]] Status update_session_status(WorkbenchApp& app, WorkbenchSession& session, const std::string& status,
                                           const std::optional<std::string>& summary,
                                           const std::optional<std::string>& session_id,
                                           const std::optional<SortedJson>& approvals);
// Writes "approvals" and "approval" (the oldest) for a non-empty list, removes both otherwise.
void set_approval_metadata(SortedJson& metadata, const std::optional<SortedJson>& approvals);

// Where a steer is sent in the live answer of `run_id`, after the text so far has gone out:
// {"blockCount", "textLength"}, the blocks the answer has and the length of its last block's text in
// UTF-16 units when that block is text (else -1). None when the live message is another run's.
[[nodiscard]] Result<std::optional<SortedJson>> steer_position(WorkbenchApp& app, WorkbenchSession& session,
                                                               const std::string& run_id);
// Adds the position with the steer's "messageId" to the answer's "steerMarks": to the live answer of
// `run.run_id`, written at once, or, when the run has ended meanwhile, to its stored message. So a chat
// read back places the steer where it was sent.
[[nodiscard]] Status note_steer_position(WorkbenchApp& app, WorkbenchSession& session, const ActiveWorkbenchRun& run,
                                         SortedJson position, const std::string& steer_message_id);

// Reads the chat again and sends "workbench-chat-updated" with kind "updated".
[[nodiscard]] Status refresh_workbench_chat(WorkbenchApp& app, const std::string& workbench_id,
                                            const std::string& chat_id);
