#pragma once
// The Codex App Server protocol as both clients read it: method names, the kinds of line, and readers of
// the payload members they use. The readers work on either JSON type (member order kept or sorted).
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace codex {

namespace method {
inline constexpr std::string_view initialize = "initialize";
inline constexpr std::string_view initialized = "initialized";
inline constexpr std::string_view thread_start = "thread/start";
inline constexpr std::string_view thread_started = "thread/started";
inline constexpr std::string_view turn_start = "turn/start";
inline constexpr std::string_view turn_started = "turn/started";
inline constexpr std::string_view turn_completed = "turn/completed";
inline constexpr std::string_view turn_interrupt = "turn/interrupt";
inline constexpr std::string_view turn_steer = "turn/steer";
inline constexpr std::string_view error = "error";
inline constexpr std::string_view item_started = "item/started";
inline constexpr std::string_view item_completed = "item/completed";
inline constexpr std::string_view agent_message_delta = "item/agentMessage/delta";
inline constexpr std::string_view reasoning_part_added = "item/reasoning/summaryPartAdded";
inline constexpr std::string_view command_output_delta = "item/commandExecution/outputDelta";
inline constexpr std::string_view file_change_output_delta = "item/fileChange/outputDelta";
inline constexpr std::string_view command_approval = "item/commandExecution/requestApproval";
inline constexpr std::string_view file_change_approval = "item/fileChange/requestApproval";
inline constexpr std::string_view permissions_approval = "item/permissions/requestApproval";
inline constexpr std::string_view tool_call = "item/tool/call";
inline constexpr std::string_view account_read = "account/read";
inline constexpr std::string_view account_updated = "account/updated";
inline constexpr std::string_view account_login_start = "account/login/start";
inline constexpr std::string_view account_login_cancel = "account/login/cancel";
inline constexpr std::string_view account_login_completed = "account/login/completed";
inline constexpr std::string_view account_logout = "account/logout";
inline constexpr std::array<std::string_view, 4> reasoning_deltas{
    "item/reasoning/textDelta", "item/reasoningText/delta", "item/reasoning/summaryTextDelta",
    "item/reasoningSummaryText/delta"};
}  // namespace method

[[nodiscard]] inline bool is_reasoning_delta(std::string_view name) {
  return std::find(method::reasoning_deltas.begin(), method::reasoning_deltas.end(), name) !=
         method::reasoning_deltas.end();
}

inline constexpr const char* emitted_error_text = "Codex App Server emitted an error.";
inline constexpr const char* server_error_prefix = "Codex App Server error: ";

// object[key] when the value is an object that has it.
template <class J>
[[nodiscard]] const J* member(const J& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// object[key] when it is a text.
template <class J>
[[nodiscard]] const std::string* text_at(const J& object, std::string_view key) {
  const J* found = member(object, key);
  return found && found->is_string() ? &found->template get_ref<const std::string&>() : nullptr;
}

// object[outer][key] when it is a text.
template <class J>
[[nodiscard]] const std::string* nested_text_at(const J& object, std::string_view outer, std::string_view key) {
  const J* inner = member(object, outer);
  return inner ? text_at(*inner, key) : nullptr;
}

// The turn a notification names: params.turnId, else params.turn.id.
template <class J>
[[nodiscard]] const std::string* turn_id_of(const J& params) {
  if (const std::string* id = text_at(params, "turnId")) return id;
  return nested_text_at(params, "turn", "id");
}

// The message of an "error" notification: params.message, else params.error.message (where the server
// puts it).
template <class J>
[[nodiscard]] const std::string* error_message_at(const J& params) {
  if (const std::string* message = text_at(params, "message")) return message;
  return nested_text_at(params, "error", "message");
}

// The text of an "error" notification: its message; without one, a fixed text for no params and the
// params' JSON otherwise.
template <class J>
[[nodiscard]] std::string error_notification_text(const J& params) {
  if (const std::string* message = error_message_at(params)) return *message;
  if (params.is_null()) return emitted_error_text;
  return server_error_prefix + params.dump(-1, ' ', false, J::error_handler_t::replace);
}

// What a line from the server is.
enum class LineKind {
  server_request,  // "method" text and "id"
  notification,    // "method" text, no "id"
  reply,           // "id", no "method" text
  other,
};

template <class J>
[[nodiscard]] LineKind kind_of(const J& message) {
  if (!message.is_object()) return LineKind::other;
  bool has_method = text_at(message, "method") != nullptr;
  bool has_id = message.contains("id");
  if (has_method) return has_id ? LineKind::server_request : LineKind::notification;
  return has_id ? LineKind::reply : LineKind::other;
}

}  // namespace codex
