/*
 * Carries what happens in a Workbench run or chat to the store and the host. append_run_event
 * drops types outside recorded_types, then writes the event row, moves the run's status and emits,
 * in that order, so a listener that reacts to the event finds the database work already attempted.
 * Store failures are swallowed at each step and control still reaches the emits. The message
 * functions store nothing: one fans a changed message out to the Workbenches that share the chat's
 * folder, the other builds a stream event directly as JSON text.
 */
#include "workbench/events/run_event_log.h"

#include <algorithm>
#include <optional>

#include "core/sorted_members.h"
#include "core/time.h"
#include "core/uuid.h"
#include "workbench/events/workbench_events.h"
#include "workbench/store/workbench_run_store.h"
#include "workbench/store/workbench_store.h"

namespace {

// Gate for append_run_event. A type listed here but not handled in status_change is stored and
// emitted and leaves the status alone, as the two fileChange types and "files.changed" do.
constexpr const char* recorded_types[] = {
    "run.queued",         "session.started",      "approval.requested", "approval.resolved",
    "fileChange.started", "fileChange.completed", "files.changed",      "run.completed",
    "run.failed",         "run.interrupted",      "run.stalled"};

// A member that is missing or not a string gives nullopt, while an empty string counts as present.
std::optional<std::string> text_of(const SortedJson& payload, const char* key) {
  auto found = payload.find(key);
  if (found == payload.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// `session_id` tells append_run_event whether to pass the payload's "sessionId" on with the
// status. `status` points at a string literal, so nothing has to own it.
struct StatusChange {
  const char* status;
  bool session_id;
};

// The status a recorded type sets; none for the three that leave it.
std::optional<StatusChange> status_change(std::string_view type, const SortedJson& payload) {
  if (type == "run.queued") return StatusChange{"queued", false};
  if (type == "session.started") return StatusChange{"running", true};
  if (type == "approval.requested") return StatusChange{"awaiting_approval", false};
  // One answer does not end the wait while others are queued: remainingCount 2 keeps
  // "awaiting_approval", whereas 0, a negative number, a missing member or a non-integer gives
  // "running".
  if (type == "approval.resolved") {
    auto remaining = payload.find("remainingCount");
    bool waiting = remaining != payload.end() && remaining->is_number_integer() &&
                   (remaining->is_number_unsigned() ? remaining->get<uint64_t>() > 0 : remaining->get<int64_t>() > 0);
    return StatusChange{waiting ? "awaiting_approval" : "running", false};
  }
  // A stalled run is not an ended one, so it stays "running".
  if (type == "run.stalled") return StatusChange{"running", true};
  if (type == "run.completed") return StatusChange{"completed", true};
  if (type == "run.failed") return StatusChange{"failed", true};
  if (type == "run.interrupted") return StatusChange{"interrupted", true};
  return std::nullopt;
}

void insert_event_row(Guarded<Database>& db, const std::string& run_id, const std::string& type,
                      const std::string& payload_text) {
  // Held until the function returns. Releasing it between the SELECT and the INSERT would let
  // another thread compute the same sequence for this run.
  auto held = db.lock();
  if (!held) return;
  Database& conn = **held;
  // MAX over no rows is NULL, which COALESCE turns into 0, so a run's first event gets 1; a run
  // whose highest sequence is 7 gets 8.
  auto next = conn.prepare("SELECT COALESCE(MAX(sequence), 0) + 1 FROM workbench_run_events WHERE run_id = ?1");
  if (!next) return;
  next->bind(1, run_id);
  if (auto has = next->step(); !has || !*has) return;
  auto sequence = next->integer(0);
  if (!sequence) return;
  auto insert = conn.prepare(
      "INSERT INTO workbench_run_events (id, run_id, sequence, event_type, payload, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return;
  insert->bind(1, new_uuid_v4()).bind(2, run_id).bind(3, *sequence).bind(4, type).bind(5, payload_text)
      .bind(6, now_rfc3339());
  (void)insert->step();
}

}  // namespace

bool is_recorded_run_event(std::string_view type) {
  return std::find(std::begin(recorded_types), std::end(recorded_types), type) != std::end(recorded_types);
}

void append_run_event(Host& host, Guarded<Database>& db, const std::string& run_id, const Workbench& workbench,
                      const SortedJson& payload) {
  // A payload that is no object, or has no text "type", counts as "output", which is not a
  // recorded type, so the next check drops it.
  std::string type = payload.is_object() ? text_of(payload, "type").value_or("output") : "output";
  if (!is_recorded_run_event(type)) return;
  insert_event_row(db, run_id, type, json_dump(payload));
  if (auto change = status_change(type, payload)) {
    std::optional<std::string> session_id = change->session_id ? text_of(payload, "sessionId") : std::nullopt;
    (void)update_workbench_run_status(db, run_id, change->status, session_id, text_of(payload, "summary"));
  }
  // A malformed entry in "changes" is skipped on its own; the paths after it are still sent.
  if (type == "files.changed") {
    if (auto changes = payload.find("changes"); changes != payload.end() && changes->is_array()) {
      for (const SortedJson& change : *changes) {
        if (!change.is_object()) continue;
        if (auto path = text_of(change, "path")) emit_workbench_file_updated(host, workbench, *path, "agent-run");
      }
    }
  }
  host.emit("workbench-run-event",
            Json{{"eventType", type}, {"payload", Json(payload)}, {"runId", run_id}, {"workbenchId", workbench.id}});
}

void emit_workbench_message_updated(Host& host, Guarded<Database>& db, std::string_view workbench_id,
                                    std::string_view chat_id, std::string_view kind,
                                    const storage::ChatMessage& message) {
  std::vector<std::string> recipients;
  if (auto chat = load_workbench_chat(db, chat_id); chat && !chat->workspace_key.empty()) {
    if (auto linked = workbench_ids_for_workspace_key(db, chat->workspace_key)) recipients = std::move(*linked);
  }
  // Differs from emit_workbench_chat_updated: here an empty lookup also falls back to the caller's
  // Workbench, so at least one event goes out.
  if (recipients.empty()) recipients.emplace_back(workbench_id);
  // std::unique removes only equal neighbours, so the ids have to be sorted first.
  std::sort(recipients.begin(), recipients.end());
  recipients.erase(std::unique(recipients.begin(), recipients.end()), recipients.end());
  Json message_json = with_sorted_members(to_json(message));
  for (const std::string& recipient : recipients) {
    host.emit("workbench-message-updated",
              Json{{"chatId", chat_id}, {"kind", kind}, {"message", message_json}, {"workbenchId", recipient}});
  }
}

void emit_workbench_message_stream(Host& host, std::string_view workbench_id, std::string_view chat_id,
                                   std::string_view message_id, std::string_view event_type, uint64_t seq,
                                   const SortedJson& payload) {
  emit_workbench_message_stream_text(host, workbench_id, chat_id, message_id, event_type, seq, json_dump(payload));
}

void emit_workbench_message_stream_text(Host& host, std::string_view workbench_id, std::string_view chat_id,
                                        std::string_view message_id, std::string_view event_type, uint64_t seq,
                                        std::string_view payload_text) {
  // Written straight as text, members in key order, as the host would write the same object.
  std::string text;
  // The 96 covers the fixed text: keys, colons, commas and braces take 70 bytes and the quotes
  // around the four strings 8, leaving 18 for the event type, the digits of seq and any escapes.
  // Longer content only costs a reallocation.
  text.reserve(payload_text.size() + chat_id.size() + message_id.size() + workbench_id.size() + 96);
  text += "{\"chatId\":";
  append_json_string(text, chat_id);
  text += ",\"eventType\":";
  append_json_string(text, event_type);
  text += ",\"messageId\":";
  append_json_string(text, message_id);
  text += ",\"payload\":";
  // Goes in verbatim, without escaping or parsing, so the caller must pass one complete JSON
  // value; an empty text would make the whole event invalid JSON.
  text += payload_text;
  text += ",\"seq\":";
  text += std::to_string(seq);
  text += ",\"workbenchId\":";
  append_json_string(text, workbench_id);
  text += '}';
  host.emit_text("workbench-message-stream", text);
}
