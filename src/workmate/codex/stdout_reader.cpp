/*
 * Reads the server's output line by line and sorts each line by kind: requests go to the tool
 * bridge, replies to the table of waiting requests, notifications to the handler below, and what
 * is left over goes out as an output event. Lines are handled one after another on the reading
 * thread. A notification first changes the session's turn, thread or tool-call state and then
 * sends its event, so whoever hears the event already meets the new state. When reading ends, the
 * session is marked stopped.
 */
#include "workmate/codex/stdout_reader.h"

#include "codex/json_object.h"
#include "codex/line_json.h"
#include "codex/line_reader.h"
#include "codex/protocol.h"
#include "core/unicode_text.h"
#include "workmate/codex/tool_bridge.h"

namespace {

using codex::member;
using codex::text_at;

void mark_turn_started(WorkmateSession& session, const std::string& turn_id) {
  auto held = session.turn.lock();
  // The reply to turn/start sets the same mark in start_workmate_turn; whichever comes second
  // writes the same id again.
  if (held && !(*held)->completed.contains(turn_id)) (*held)->id = turn_id;
}

// A completion that names its turn clears only that turn's mark; one without a name clears any.
void mark_turn_completed(WorkmateSession& session, const std::string* turn_id) {
  auto held = session.turn.lock();
  if (!held) return;
  TurnMark& turn = **held;
  if (!turn_id) {
    turn.id.reset();
    return;
  }
  // Remembered even when another turn is marked. With "t2" marked, a completion of "t1" adds "t1"
  // to the set and leaves the mark on "t2".
  turn.completed.insert(*turn_id);
  if (turn.id == *turn_id) turn.id.reset();
}

// The delta text is moved out of the parsed line, which is not read again.
void send_delta(Host& host, WorkmateSession& session, const char* event_type, Json& params) {
  // Null params, or a delta that is not text, give no event.
  if (!params.is_object()) return;
  auto delta = params.find("delta");
  if (delta != params.end() && delta->is_string())
    emit_workmate_codex_text(host, session, event_type, "delta", std::move(delta->get_ref<std::string&>()));
}

// One notification: its method and its params (null when it had none).
void handle_workmate_notification(Host& host, WorkmateSession& session, std::string_view method, Json& params) {
  namespace m = codex::method;
  if (method == m::error) {
    emit_workmate_codex_event(host, session, "error", Json{{"message", codex::error_notification_text(params)}});
  } else if (method == m::thread_started) {
    if (const std::string* id = codex::nested_text_at(params, "thread", "id"))
      if (auto held = session.thread_id.lock()) set_guarded_id(*id, std::move(*held));
  } else if (method == m::turn_started) {
    if (const std::string* id = codex::nested_text_at(params, "turn", "id")) {
      // Calls read after this line belong to the new turn, so they must be shown again instead of
      // being answered as cancelled.
      end_tool_call_cancelling(session);
      mark_turn_started(session, *id);
      emit_workmate_codex_event(host, session, "turn_started", Json{{"turnId", *id}});
    }
  } else if (method == m::turn_completed) {
    // Both marks change before the event goes out, so a new turn started in response to it is not
    // refused as busy.
    end_tool_call_cancelling(session);
    mark_turn_completed(session, codex::nested_text_at(params, "turn", "id"));
    const std::string* status = codex::nested_text_at(params, "turn", "status");
    // A completion without a status text is reported as "completed".
    emit_workmate_codex_event(host, session, "turn_completed", Json{{"status", status ? *status : "completed"}});
  } else if (method == m::item_started || method == m::item_completed) {
    // Items of another type, or with no type, are dropped without an event.
    const Json* item = member(params, "item");
    const std::string* type = item ? text_at(*item, "type") : nullptr;
    if (type && *type == "dynamicToolCall")
      emit_workmate_codex_event(host, session, method == m::item_started ? "tool_started" : "tool_completed", *item);
  } else if (method == m::agent_message_delta) {
    send_delta(host, session, "text_delta", params);
  } else if (codex::is_reasoning_delta(method)) {
    send_delta(host, session, "thinking_delta", params);
  } else if (method == m::reasoning_part_added) {
    emit_workmate_codex_event(host, session, "thinking_started", Json{{"started", true}});
  }
}

}  // namespace

void detail::handle_workmate_stdout_line(Host& host, const SharedWorkmateSession& session, std::string_view line) {
  std::string_view trimmed = trim_unicode_whitespace(line);
  if (trimmed.empty()) return;
  auto parsed = codex::parse_line_json(trimmed);
  // A line that is not JSON is wrapped: hello becomes {"text": "hello", "type": "output"} and goes
  // out as the message of an output event.
  Json value = parsed ? std::move(*parsed) : Json{{"text", std::string(trimmed)}, {"type", "output"}};
  codex::ReleaseAtEnd released(value);
  switch (codex::kind_of(value)) {
    case codex::LineKind::server_request:
      handle_workmate_server_request(host, *session, *text_at(value, "method"), value);
      return;
    case codex::LineKind::notification: {
      Json no_params(nullptr);
      auto params = value.find("params");
      handle_workmate_notification(host, *session, *text_at(value, "method"),
                                   params == value.end() ? no_params : *params);
      return;
    }
    case codex::LineKind::reply:
      // A reply nobody waits for, such as the one to an interrupt, falls through to the output
      // event below.
      if (codex::deliver_reply(session->pending_replies, codex::id_text(value["id"]), value)) return;
      break;
    case codex::LineKind::other:
      break;
  }
  emit_workmate_codex_event(host, *session, "output", Json{{"message", std::move(value)}});
}

void workmate_stdout_reader(Host& host, SharedWorkmateSession session, int fd) {
  codex::read_lines(OwnedFd(fd), codex::BadUtf8::end,
                    [&](const codex::Line& line) { detail::handle_workmate_stdout_line(host, session, line.text); });
  // Without this, requests in flight would wait out their full limit and the tool-call worker
  // would not end.
  mark_workmate_session_stopped(*session);
}
