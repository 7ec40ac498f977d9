/*
 * Keeps the answer of the active run in memory as the session's live message, sends its changes to
 * the page as numbered stream events and stores it in the database at a slower pace.
 * open_live_message fills the slot first; until then lock_live reports an error. Text and thinking
 * deltas go into the message and into pending buffers that a later flush sends, while command
 * output gathers in item_outputs until stream_step_block turns it into previews. stream_thinking
 * does the regular storing and takes the live lock itself, so callers release theirs before
 * calling it.
 */
#include "workbench/runtime/live_message.h"

#include "workbench/events/run_event_log.h"
#include "workbench/events/workbench_events.h"
#include "workbench/runtime/run_status.h"
#include "workbench/runtime/step_blocks.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using LiveSlot = Guarded<std::optional<LiveAssistantMessage>>::Lock;

// Checks only the moment of the call: the run lock is released on return, so the run may end right
// afterwards.
Status require_active_run(WorkbenchSession& session) {
  auto held = TRY(session.run.lock());
  if (!held->run) return fail(no_active_run_text);
  return {};
}

// The returned lock stays held by the caller, which is why callers may dereference the optional
// without testing it again.
Result<LiveSlot> lock_live(WorkbenchSession& session) {
  auto held = TRY(session.live_message.lock());
  if (!held->has_value()) return fail(no_live_message_text);
  return held;
}

// A time that cannot be measured (it lies ahead) counts as no time passed.
bool interval_passed(SteadyTime since, milliseconds interval) {
  auto now = Clock::now();
  return now >= since && now - since >= interval;
}

// Numbers and posts one stream event, its payload written as compact text; the caller holds the live
// message.
uint64_t emit_text_locked(WorkbenchApp& app, LiveAssistantMessage& live, std::string_view type,
                          std::string_view payload_text) {
  // The number is raised before sending, so a message opened at 17 sends its next event as 18.
  // Every event also restarts the flush interval, which delays the next unforced text flush.
  live.stream_seq += 1;
  live.last_flush_at = Clock::now();
  emit_workbench_message_stream_text(app.host, live.workbench_id, live.chat_id, live.message_id, type,
                                     live.stream_seq, payload_text);
  return live.stream_seq;
}

uint64_t emit_locked(WorkbenchApp& app, LiveAssistantMessage& live, std::string_view type, const SortedJson& payload) {
  return emit_text_locked(app, live, type, json_dump(payload));
}

// {"block": block} as compact text, without a copy of the block.
std::string block_payload_text(const SortedJson& block) {
  std::string text = "{\"block\":";
  text += json_dump(block);
  text += '}';
  return text;
}

// Sends what is pending, thinking before text; the caller holds the live message.
void flush_pending_locked(WorkbenchApp& app, LiveAssistantMessage& live) {
  if (!live.pending_thinking.empty()) {
    // The exchange empties the buffer as it is read, so no delta goes out twice.
    emit_locked(app, live, "thinking_delta", {{"delta", std::exchange(live.pending_thinking, {})}});
  }
  if (!live.pending_text.empty()) {
    emit_locked(app, live, "text_delta", {{"delta", std::exchange(live.pending_text, {})}});
  }
}

bool text_is(const SortedJson& object, const char* key, std::string_view value) {
  if (!object.is_object()) return false;
  auto found = object.find(key);
  return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == value;
}

// Brings the block index up to the end of the array; the caller holds the live message.
SortedJson& indexed_blocks(LiveAssistantMessage& live) {
  // live.indexed counts the blocks already scanned, so a call looks only at those appended since.
  // A shorter array means blocks were removed and forces a full rescan; a block replaced in place
  // is not noticed here, so users of the index check what they find. Positions are kept rather
  // than pointers because a growing array may move its blocks.
  SortedJson& blocks = metadata_blocks_mut(live.metadata);
  if (blocks.size() < live.indexed) {
    live.step_positions.clear();
    live.thinking_position.reset();
    live.indexed = 0;
  }
  for (; live.indexed < blocks.size(); ++live.indexed) {
    const SortedJson& block = blocks[live.indexed];
    if (!block.is_object()) continue;
    if (text_is(block, "type", "step")) {
      // try_emplace keeps the earliest position: with the same item id in blocks 2 and 5, the
      // index holds 2.
      if (auto id = block.find("itemId"); id != block.end() && id->is_string())
        live.step_positions.try_emplace(id->get<std::string>(), live.indexed);
    } else if (text_is(block, "type", "thinking") && !live.thinking_position) {
      live.thinking_position = live.indexed;
    }
  }
  return blocks;
}

// Drops the index, so that the next use builds it from the first block.
void forget_index(LiveAssistantMessage& live) {
  live.step_positions.clear();
  live.thinking_position.reset();
  live.indexed = 0;
}

// The first step block of the item; none when it has none.
SortedJson* first_step_block(LiveAssistantMessage& live, const std::string& item_id) {
  // The first pass trusts the index. If the block found there is no longer the item's step, the
  // index is dropped and the second pass searches a fresh one. The returned pointer holds only
  // while the lock is held and no block is added.
  for (int pass = 0; pass < 2; ++pass) {
    SortedJson& blocks = indexed_blocks(live);
    auto found = live.step_positions.find(item_id);
    if (found == live.step_positions.end()) return nullptr;
    SortedJson& block = blocks[found->second];
    if (text_is(block, "type", "step") && text_is(block, "itemId", item_id)) return &block;
    forget_index(live);
  }
  return nullptr;
}

// The first thinking block, appended when there is none.
SortedJson& thinking_block(LiveAssistantMessage& live) {
  SortedJson& blocks = indexed_blocks(live);
  if (live.thinking_position && text_is(blocks[*live.thinking_position], "type", "thinking"))
    return blocks[*live.thinking_position];
  // The helper below may append a block, so the index is rebuilt after it instead of being
  // patched.
  forget_index(live);
  SortedJson& block = thinking_block_mut(live.metadata);
  (void)indexed_blocks(live);
  return block;
}

// Appends `delta` to the text member of `block` (an empty text when it has none or another type).
void append_to_text(SortedJson& block, const char* key, std::string_view delta) {
  // Indexing a missing key creates a null member, which the next line turns into an empty text.
  SortedJson& text = block[key];
  if (!text.is_string()) text = std::string();
  text.get_ref<std::string&>().append(delta);
}

// The length of UTF-8 text in UTF-16 code units, as the page measures a string.
int64_t utf16_length(std::string_view text) {
  int64_t units = 0;
  for (unsigned char c : text) {
    // Continuation bytes add nothing, and a lead byte from 0xF0 on starts a character that needs a
    // surrogate pair. "aé😀" is 7 bytes and gives 1 + 1 + 2 = 4.
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

// Loads the run's stored assistant message as the new live message, replacing whatever the slot
// held. The persisted copies are the baseline against which stream_thinking later decides whether
// there is anything to write.
Status open_live_message(WorkbenchApp& app, WorkbenchSession& session) {
  auto run = TRY(active_run_snapshot(session));
  if (!run) return fail(no_active_run_text);
  auto message = TRY(load_workbench_message(*app.db, run->assistant_message_id));
  SortedJson metadata = parse_message_metadata(message.metadata);
  metadata.erase("details");
  LiveAssistantMessage live;
  live.run_id = run->run_id;
  live.workbench_id = run->workbench.id;
  live.chat_id = run->chat_id;
  live.message_id = run->assistant_message_id;
  live.content = message.content;
  live.persisted_content = message.content;
  live.persisted_metadata = compact_json(metadata);
  // Both clocks start now, so the first unforced flush and the first unforced write each wait a
  // full interval.
  live.last_flush_at = live.last_persist_at = Clock::now();
  // Numbering goes on from the stored value. A missing, negative or non-integer value is ignored
  // and leaves the member's initial number.
  if (auto seq = metadata.find("streamSeq"); seq != metadata.end() && seq->is_number_integer() &&
                                             (seq->is_number_unsigned() || seq->get<int64_t>() >= 0))
    live.stream_seq = seq->get<uint64_t>();
  live.metadata = std::move(metadata);
  auto held = TRY(session.live_message.lock());
  *held = std::move(live);
  return {};
}

// Sends at once and does not flush pending text first; where the order matters, force
// stream_text_delta before this call.
Result<uint64_t> emit_live_message_event(WorkbenchApp& app, WorkbenchSession& session, std::string_view event_type,
                                         const SortedJson& payload) {
  TRY(require_active_run(session));
  auto held = TRY(lock_live(session));
  return emit_locked(app, **held, event_type, payload);
}

Status stream_text_delta(WorkbenchApp& app, WorkbenchSession& session, bool force) {
  TRY(require_active_run(session));
  auto held = TRY(lock_live(session));
  LiveAssistantMessage& live = **held;
  // Too early is not an error: the deltas stay pending and go out with a later flush.
  if (!force && !interval_passed(live.last_flush_at, app.settings.timings.text_flush_interval)) return {};
  flush_pending_locked(app, live);
  return {};
}

// Writes the live message to the database if it changed, and returns true only when it wrote.
// persist_mutex is taken before the live lock and held across the write, so an older snapshot
// cannot land after a newer one. The live lock is released during the write, so deltas can still
// arrive.
Result<bool> stream_thinking(WorkbenchApp& app, WorkbenchSession& session, bool force, bool announce_chat) {
  TRY(require_active_run(session));
  std::lock_guard writing(session.persist_mutex);
  std::string run_id, workbench_id, chat_id, message_id, content, text;
  {
    auto held = TRY(lock_live(session));
    LiveAssistantMessage& live = **held;
    if (!force && !interval_passed(live.last_persist_at, app.settings.timings.persist_interval)) return false;
    text = stored_metadata_text(live.metadata, live.stream_seq);
    // Set before the comparison, so an unchanged message also waits a full interval before it is
    // rendered and compared again.
    live.last_persist_at = Clock::now();
    if (live.content == live.persisted_content && text == live.persisted_metadata) return false;
    run_id = live.run_id;
    workbench_id = live.workbench_id;
    chat_id = live.chat_id;
    message_id = live.message_id;
    content = live.content;
  }
  auto message = TRY(update_workbench_message(*app.db, message_id, content, text));
  emit_workbench_message_updated(app.host, *app.db, workbench_id, chat_id, "updated", message);
  {
    auto held = TRY(lock_live(session));
    // Another run may have opened its own live message during the write; its baseline must not be
    // overwritten with this one's.
    if ((*held)->run_id == run_id) {
      (*held)->persisted_content = content;
      (*held)->persisted_metadata = text;
    }
  }
  if (announce_chat) TRY(refresh_workbench_chat(app, workbench_id, chat_id));
  return true;
}

// Moves buffered command output into step blocks in two stages, first under the item_outputs lock
// and then under the live lock, never holding both. With force every item is flushed; otherwise
// the item named by item_id is, along with those whose interval has passed.
Status stream_step_block(WorkbenchApp& app, WorkbenchSession& session, bool force,
                         const std::optional<std::string>& item_id) {
  struct Flushed {
    std::string id;
    std::string kind;
    OutputPreview preview;
  };
  std::vector<Flushed> flushed;
  {
    auto now = Clock::now();
    auto held = TRY(session.item_outputs.lock());
    for (auto& [id, output] : *held) {
      if (output.preview_truncated) {
        output.pending_output.clear();
        continue;
      }
      if (output.pending_output.empty()) continue;
      if (!force && id != item_id && !interval_passed(output.last_flush_at, app.settings.timings.output_flush_interval))
        continue;
      // The cut is applied to the old preview and the new output together, so the limit covers the
      // item's whole output and not each piece.
      OutputPreview preview = truncate_output_preview(output.preview_text + output.pending_output);
      output.preview_text = preview.text;
      output.preview_truncated = preview.truncated;
      output.pending_output.clear();
      output.last_flush_at = now;
      flushed.push_back({id, output.item_kind, std::move(preview)});
    }
  }
  if (flushed.empty()) return {};
  {
    auto held = TRY(lock_live(session));
    LiveAssistantMessage& live = **held;
    std::vector<std::string> changed;
    for (const Flushed& item : flushed) {
      SortedJson* block = first_step_block(live, item.id);
      // Output can arrive before the item has a block, so a running one is created for it here.
      if (!block) {
        std::string label = item.kind == "plan" ? "Step" : step_label_of_kind(item.kind).value_or("Step");
        metadata_blocks_mut(live.metadata)
            .push_back({{"itemId", item.id}, {"kind", item.kind}, {"label", label}, {"status", "running"},
                        {"type", "step"}});
        block = &metadata_blocks_mut(live.metadata).back();
      }
      set_output_preview(*block, item.preview);
      // Fresh output makes the note set by note_step_block out of date.
      block->erase("note");
      // Rendered to text right away, because a block appended for the next item may move this one
      // in memory.
      changed.push_back(block_payload_text(*block));
    }
    // Text written before the output has to reach the page before the step updates.
    flush_pending_locked(app, live);
    for (const std::string& payload : changed) emit_text_locked(app, live, "step_updated", payload);
  }
  TRY(stream_thinking(app, session, false, false));
  return record_visible_progress(session, flushed.back().id);
}

// Adds the delta to the full content, to the block list and to the buffer for the next flush;
// nothing is sent here. Text after another kind of block opens a new text block: "a", a step, then
// "b" gives three blocks, while content reads "ab".
Status append_agent_text(WorkbenchSession& session, std::string_view delta) {
  if (delta.empty()) return {};
  {
    auto held = TRY(lock_live(session));
    LiveAssistantMessage& live = **held;
    live.content.append(delta);
    SortedJson& blocks = metadata_blocks_mut(live.metadata);
    if (!blocks.empty() && text_is(blocks.back(), "type", "text")) {
      append_to_text(blocks.back(), "text", delta);
    } else {
      blocks.push_back({{"text", std::string(delta)}, {"type", "text"}});
    }
    live.pending_text.append(delta);
  }
  return record_visible_progress(session, std::nullopt);
}

// All thinking collects in the first thinking block, even when steps or text have followed it.
Status append_thinking_text(WorkbenchSession& session, std::string_view delta) {
  {
    auto held = TRY(lock_live(session));
    LiveAssistantMessage& live = **held;
    append_to_text(thinking_block(live), "thinking", delta);
    live.pending_thinking.append(delta);
  }
  return record_visible_progress(session, std::nullopt);
}

// Makes sure the thinking block exists and tells the page at once, with an empty delta, that a
// part has begun.
Status start_thinking_part(WorkbenchApp& app, WorkbenchSession& session) {
  {
    auto held = TRY(lock_live(session));
    LiveAssistantMessage& live = **held;
    (void)thinking_block(live);
    emit_locked(app, live, "thinking_delta", {{"delta", ""}, {"started", true}});
  }
  return record_visible_progress(session, std::nullopt);
}

// Only buffers the output; stream_step_block sends it. A new item starts its interval now, so its
// first unforced flush waits unless the item is named in that call.
Status append_item_output(WorkbenchSession& session, const std::string& item_id, std::string_view kind,
                          std::string_view delta) {
  auto now = Clock::now();
  auto held = TRY(session.item_outputs.lock());
  auto [entry, created] = held->try_emplace(item_id);
  if (created) entry->second.last_flush_at = now;
  entry->second.item_kind = std::string(kind);
  // Once the preview has been cut, further output could not show, so it is dropped instead of
  // piling up.
  if (!entry->second.preview_truncated) entry->second.pending_output.append(delta);
  return {};
}

// Output not yet flushed is lost here, so flush with force first if it should still show.
Status clear_item_outputs(WorkbenchSession& session) {
  auto held = TRY(session.item_outputs.lock());
  held->clear();
  return {};
}

// Replaces the matching block as a whole, keeping its position, or appends the block when none
// matches. Members that only the old block had, such as a note, are gone afterwards. The phase is
// the type of the event sent.
Status place_step_block(WorkbenchApp& app, WorkbenchSession& session, SortedJson block, std::string_view phase) {
  // Rendered first, because the block is moved into the metadata below.
  const std::string payload = block_payload_text(block);
  {
    auto held = TRY(lock_live(session));
    LiveAssistantMessage& live = **held;
    auto type = text_member(block, "type");
    auto item_id = text_member(block, "itemId");
    SortedJson* match = nullptr;
    if (type == "step" && item_id) {
      match = first_step_block(live, *item_id);
    } else {
      for (SortedJson& existing : metadata_blocks_mut(live.metadata)) {
        if (!existing.is_object() || text_member(existing, "type") != type) continue;
        // Two absent ids are equal, so a block without an id replaces the first one of its type
        // that also has none.
        if (text_member(existing, "itemId") == item_id) {
          match = &existing;
          break;
        }
      }
    }
    if (match) *match = std::move(block);
    else metadata_blocks_mut(live.metadata).push_back(std::move(block));
    flush_pending_locked(app, live);
    emit_text_locked(app, live, phase, payload);
  }
  // Stored at the writer's pace: the block has gone out as what changed, and the flusher writes the
  // message within `persist_interval`.
  TRY(stream_thinking(app, session, false, false));
  return {};
}

// Marks a step as still running and returns false if the item has no step block. Unlike output,
// the note is not recorded as visible progress, and it is stored only with the next write.
Result<bool> note_step_block(WorkbenchApp& app, WorkbenchSession& session, const std::string& item_id) {
  auto held = TRY(lock_live(session));
  LiveAssistantMessage& live = **held;
  SortedJson* block = first_step_block(live, item_id);
  if (!block) return false;
  (*block)["note"] = still_running_note;
  emit_text_locked(app, live, "step_updated", block_payload_text(*block));
  return true;
}

// Keeps the two members in step: "approval" is always the first entry of "approvals", and both go
// when the list is absent, empty or not an array.
void set_approval_metadata(SortedJson& metadata, const std::optional<SortedJson>& approvals) {
  if (approvals && approvals->is_array() && !approvals->empty()) {
    metadata["approvals"] = *approvals;
    metadata["approval"] = approvals->front();
  } else {
    metadata.erase("approvals");
    metadata.erase("approval");
  }
}

// Sets the run's status in the live message, sends it and stores it without waiting for the
// interval. An absent summary or session id removes the stored one rather than keeping it. Once
// the status is final the call succeeds without changing anything.
Status update_session_status(WorkbenchApp& app, WorkbenchSession& session, const std::string& status,
                             const std::optional<std::string>& summary, const std::optional<std::string>& session_id,
                             const std::optional<SortedJson>& approvals) {
  {
    auto held = TRY(lock_live(session));
    LiveAssistantMessage& live = **held;
    SortedJson& metadata = live.metadata;
    // The run has ended meanwhile (an approval answered as its run finished): its end stays.
    if (auto current = metadata.find("status");
        current != metadata.end() && current->is_string() && is_final_run_status(current->get<std::string>()))
      return {};
    clear_stall_marks(metadata);
    metadata["status"] = status;
    if (summary) metadata["summary"] = *summary;
    else metadata.erase("summary");
    if (session_id) metadata["sessionId"] = *session_id;
    else metadata.erase("sessionId");
    set_approval_metadata(metadata, approvals);
    active_tool_labels(metadata);
    flush_pending_locked(app, live);
    SortedJson payload = {{"sessionId", or_null<SortedJson>(session_id)}, {"status", status}, {"summary", or_null<SortedJson>(summary)}};
    emit_locked(app, live, "status_updated", payload);
    // Without approvals no queue event is sent, though the metadata entries are removed. To tell
    // the page that the queue is now empty, pass an empty array.
    if (approvals) {
      payload["approvals"] = approvals->is_array() ? *approvals : SortedJson::array();
      emit_locked(app, live, "approval_queue_updated", payload);
    }
  }
  TRY(stream_thinking(app, session, true, false));
  return record_visible_progress(session, std::nullopt);
}

// Tells where in the answer a steering message falls, or gives none if the live message belongs to
// another run. With a step followed by the text "Hi😀" the result is blockCount 2 and textLength 4;
// textLength is -1 when the last block is not text.
Result<std::optional<SortedJson>> steer_position(WorkbenchApp& app, WorkbenchSession& session, const std::string& run_id) {
  auto held = TRY(lock_live(session));
  LiveAssistantMessage& live = **held;
  if (live.run_id != run_id) return std::optional<SortedJson>();
  // The page must already have the text that is measured here, or the position would lie beyond
  // what it shows.
  flush_pending_locked(app, live);
  const SortedJson& blocks = metadata_blocks_mut(live.metadata);
  int64_t text_length = -1;
  if (!blocks.empty() && text_is(blocks.back(), "type", "text")) {
    const SortedJson& text = blocks.back()["text"];
    text_length = text.is_string() ? utf16_length(text.get_ref<const std::string&>()) : 0;
  }
  return std::optional<SortedJson>(SortedJson{{"blockCount", blocks.size()}, {"textLength", text_length}});
}

// Stores the position from steer_position as a mark on the run's answer, in the live message while
// it still belongs to that run and otherwise in the stored one. A message id that is already
// marked is not added twice, so trying both places is harmless.
Status note_steer_position(WorkbenchApp& app, WorkbenchSession& session, const ActiveWorkbenchRun& run,
                           SortedJson position, const std::string& steer_message_id) {
  position["messageId"] = steer_message_id;
  auto add_mark = [&](SortedJson& metadata) {
    SortedJson& marks = metadata["steerMarks"];
    if (!marks.is_array()) marks = SortedJson::array();
    for (const SortedJson& mark : marks)
      if (text_is(mark, "messageId", steer_message_id)) return;
    marks.push_back(position);
  };
  bool in_live = false;
  if (auto held = session.live_message.lock(); held && (*held)->has_value() && (**held)->run_id == run.run_id) {
    add_mark((**held)->metadata);
    in_live = true;
  }
  // This tests for success, not for the returned bool: false means the stored message was already
  // up to date. Only an error leads on to the database.
  if (in_live && stream_thinking(app, session, true, false)) return {};
  // The run has ended meanwhile, its message written without the mark.
  auto message = TRY(load_workbench_message(*app.db, run.assistant_message_id));
  SortedJson metadata = parse_message_metadata(message.metadata);
  add_mark(metadata);
  auto stored = TRY(update_workbench_message(*app.db, message.id, message.content, compact_json(metadata)));
  emit_workbench_message_updated(app.host, *app.db, run.workbench.id, run.chat_id, "updated", stored);
  return {};
}

// Loads the chat again so that the event carries its stored state; if loading fails, no event is
// sent.
Status refresh_workbench_chat(WorkbenchApp& app, const std::string& workbench_id, const std::string& chat_id) {
  auto chat = TRY(load_workbench_chat(*app.db, chat_id));
  emit_workbench_chat_updated(app.host, *app.db, workbench_id, "updated", chat, chat_id);
  return {};
}
