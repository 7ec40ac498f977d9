#include "workmate/codex/stdout_reader.h"

#include <array>

#include "core/unicode_text.h"
#include "workmate/codex/pipe_io.h"
#include "workmate/codex/tool_bridge.h"

namespace {

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const Json& object, const char* key) {
  const Json* found = member(object, key);
  return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// params.{outer}.id when it is a text.
const std::string* nested_id(const Json& params, const char* outer) {
  const Json* inner = member(params, outer);
  return inner ? text_member(*inner, "id") : nullptr;
}

// The server nests its text in params.error.message; a flat params.message is read first.
std::string error_message(const Json& params) {
  if (const std::string* message = text_member(params, "message")) return *message;
  if (const Json* error = member(params, "error"))
    if (const std::string* message = text_member(*error, "message")) return *message;
  if (params.is_null()) return "Codex App Server emitted an error.";
  return "Codex App Server error: " + json_dump(params);
}

void mark_turn_started(WorkmateSession& session, const std::string& turn_id) {
  auto held = session.turn.lock();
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
  turn.completed.insert(*turn_id);
  if (turn.id == *turn_id) turn.id.reset();
}

constexpr std::array<std::string_view, 4> thinking_methods{"item/reasoning/textDelta", "item/reasoningText/delta",
                                                           "item/reasoning/summaryTextDelta",
                                                           "item/reasoningSummaryText/delta"};

void send_delta(Host& host, WorkmateSession& session, const char* event_type, const Json& params) {
  if (const std::string* delta = text_member(params, "delta"))
    emit_workmate_codex_event(host, session, event_type, Json{{"delta", *delta}});
}

// A reply goes to its waiting request; false when none waits (or the table cannot be locked).
bool deliver_reply(WorkmateSession& session, const Json& reply, const Json& id) {
  std::optional<OneShot<Json>::Sender> waiting;
  {
    auto held = session.pending_replies.lock();
    if (!held) return false;
    auto it = (*held)->waiting.find(json_id_text(id));
    if (it == (*held)->waiting.end()) return false;
    waiting.emplace(std::move(it->second));
    (*held)->waiting.erase(it);
  }
  (void)waiting->send(reply);
  return true;
}

}  // namespace

void handle_workmate_notification(Host& host, WorkmateSession& session, std::string_view method, const Json& params) {
  if (method == "error") {
    emit_workmate_codex_event(host, session, "error", Json{{"message", error_message(params)}});
  } else if (method == "thread/started") {
    if (const std::string* id = nested_id(params, "thread"))
      if (auto held = session.thread_id.lock()) set_guarded_id(*id, std::move(*held));
  } else if (method == "turn/started") {
    if (const std::string* id = nested_id(params, "turn")) {
      end_tool_call_cancelling(session);
      mark_turn_started(session, *id);
      emit_workmate_codex_event(host, session, "turn_started", Json{{"turnId", *id}});
    }
  } else if (method == "turn/completed") {
    end_tool_call_cancelling(session);
    mark_turn_completed(session, nested_id(params, "turn"));
    const Json* turn = member(params, "turn");
    const std::string* status = turn ? text_member(*turn, "status") : nullptr;
    emit_workmate_codex_event(host, session, "turn_completed", Json{{"status", status ? *status : "completed"}});
  } else if (method == "item/started" || method == "item/completed") {
    const Json* item = member(params, "item");
    const std::string* type = item ? text_member(*item, "type") : nullptr;
    if (type && *type == "dynamicToolCall")
      emit_workmate_codex_event(host, session, method == "item/started" ? "tool_started" : "tool_completed", *item);
  } else if (method == "item/agentMessage/delta") {
    send_delta(host, session, "text_delta", params);
  } else if (std::find(thinking_methods.begin(), thinking_methods.end(), method) != thinking_methods.end()) {
    send_delta(host, session, "thinking_delta", params);
  } else if (method == "item/reasoning/summaryPartAdded") {
    emit_workmate_codex_event(host, session, "thinking_started", Json{{"started", true}});
  }
}

void handle_workmate_stdout_line(Host& host, const SharedWorkmateSession& session, std::string_view line) {
  std::string_view trimmed = trim_unicode_whitespace(line);
  if (trimmed.empty()) return;
  auto parsed = parse_json(trimmed);
  Json value = parsed ? std::move(*parsed) : Json{{"text", std::string(trimmed)}, {"type", "output"}};
  if (value.is_object()) {
    const std::string* method = text_member(value, "method");
    const Json* id = member(value, "id");
    if (method && id) {
      handle_workmate_server_request(host, *session, *method, value);
      return;
    }
    if (method) {
      const Json* params = member(value, "params");
      handle_workmate_notification(host, *session, *method, params ? *params : Json(nullptr));
      return;
    }
    if (id && deliver_reply(*session, value, *id)) return;
  }
  emit_workmate_codex_event(host, *session, "output", Json{{"message", std::move(value)}});
}

void workmate_stdout_reader(Host& host, SharedWorkmateSession session, int fd) {
  {
    PipeLineReader reader(fd);
    while (auto line = reader.next_line()) handle_workmate_stdout_line(host, session, *line);
  }
  mark_workmate_session_stopped(*session);
}
