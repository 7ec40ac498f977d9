#include "workmate/codex/workmate_session.h"

#include <unistd.h>

#include <fmt/format.h>

#include "core/unicode_text.h"
#include "platform/host.h"
#include "workmate/codex/pipe_io.h"

namespace {

// The same value with its object keys sorted at every depth.
SortedJson sorted_copy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      SortedJson out = SortedJson::object();
      for (const auto& [key, member] : value.items()) out[key] = sorted_copy(member);
      return out;
    }
    case Json::value_t::array: {
      SortedJson out = SortedJson::array();
      for (const Json& element : value) out.push_back(sorted_copy(element));
      return out;
    }
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<Json::number_integer_t>();
    case Json::value_t::number_unsigned:
      return value.get<Json::number_unsigned_t>();
    case Json::value_t::number_float:
      return value.get<Json::number_float_t>();
    default:
      return nullptr;
  }
}

}  // namespace

WorkmateSession::WorkmateSession(std::string chat, ChildProcess started, int input, std::filesystem::path own_folder,
                                 WorkmateCodexLimits waits)
    : chat_id(std::move(chat)),
      child(std::move(started)),
      stdin_fd(input),
      folder(std::move(own_folder)),
      limits(waits) {}

WorkmateSession::~WorkmateSession() {
  if (auto held = stdin_fd.lock(); held && **held >= 0) ::close(std::exchange(**held, -1));
}

Result<SharedWorkmateSession> find_workmate_session(WorkmateCodexState& state, std::string_view chat_id) {
  auto held = TRY(state.sessions.lock());
  auto it = held->find(std::string(chat_id));
  if (it == held->end()) return SharedWorkmateSession();
  return it->second;
}

void remove_workmate_session(WorkmateCodexState& state, std::string_view chat_id, const WorkmateSession* session) {
  auto held = state.sessions.lock();
  if (!held) return;
  auto it = (*held)->find(std::string(chat_id));
  if (it != (*held)->end() && it->second.get() == session) (*held)->erase(it);
}

std::string json_id_text(const Json& id) {
  if (id.is_string()) return id.get<std::string>();
  return json_dump(id);
}

Result<std::string> next_workmate_request_id(WorkmateSession& session) {
  auto held = TRY(session.next_request_id.lock());
  return fmt::format("workmate-{}", (*held)++);
}

Status write_codex_request(WorkmateSession& session, const Json& message) {
  auto held = TRY(session.stdin_fd.lock());
  std::string line = sorted_copy(message).dump(-1, ' ', false, SortedJson::error_handler_t::replace);
  int fd = *held;
  if (fd < 0) return fail(fmt::format("Failed to write Codex request: {}", os_error_text(EPIPE)));
  if (auto written = write_whole(fd, line); !written)
    return fail("Failed to write Codex request: " + written.error());
  if (auto ended = write_whole(fd, "\n"); !ended)
    return fail("Failed to write Codex request terminator: " + ended.error());
  return {};
}

Result<Json> workmate_rpc_request(WorkmateSession& session, std::string_view method, const Json& params) {
  std::string id = TRY(next_workmate_request_id(session));
  OneShot<Json> reply;
  {
    auto held = TRY(session.pending_replies.lock());
    if (held->closed) return fail(codex_stopped_text);
    held->waiting.insert_or_assign(id, reply.sender());
  }
  auto forget = [&] {
    if (auto held = session.pending_replies.lock()) (*held)->waiting.erase(id);
  };
  if (auto written = write_codex_request(session, Json{{"id", id}, {"method", method}, {"params", params}}); !written) {
    forget();
    return fail(written.error());
  }
  auto received = reply.wait_for(session.limits.request_timeout);
  if (received.outcome == OneShotOutcome::timed_out) {
    forget();
    return fail(fmt::format("Timed out waiting for Codex App Server response: {}", method));
  }
  if (received.outcome == OneShotOutcome::closed) return fail(codex_stopped_text);
  const Json& answer = *received.value;
  if (answer.is_object()) {
    if (auto error = answer.find("error"); error != answer.end())
      return fail("Codex App Server error: " + json_dump(*error));
    if (auto result = answer.find("result"); result != answer.end()) return *result;
  }
  return Json(nullptr);
}

Status workmate_initialize(WorkmateSession& session) {
  Json params{{"capabilities", {{"experimentalApi", true}}},
              {"clientInfo", {{"name", "Elvora Workmate"}, {"title", "Elvora Workmate"}, {"version", "1.0.0"}}}};
  TRY(workmate_rpc_request(session, "initialize", params));
  return write_codex_request(session, Json{{"method", "initialized"}, {"params", Json::object()}});
}

void mark_workmate_session_stopped(WorkmateSession& session) {
  // The senders are dropped after the locks are released; dropping one wakes its waiter.
  decltype(WorkmatePendingReplies::waiting) replies;
  decltype(ToolCallQueue::waiting) calls;
  if (auto held = session.pending_replies.lock()) {
    (*held)->closed = true;
    replies.swap((*held)->waiting);
  }
  if (auto held = session.tool_calls.lock()) {
    (*held)->reader_ended = true;
    calls.swap((*held)->waiting);
  }
  session.tool_calls_changed.notify_all();
}

void end_workmate_server(WorkmateSession& session) {
  if (auto held = session.stdin_fd.lock(); held && **held >= 0) ::close(std::exchange(**held, -1));
  session.child.kill_tree();
}

void set_guarded_id(std::string_view text, Guarded<std::optional<std::string>>::Lock held) {
  *held = std::string(text);
}

void clear_guarded_id(Guarded<std::optional<std::string>>::Lock held) { held->reset(); }

void emit_workmate_codex_event(Host& host, WorkmateSession& session, std::string_view event_type, Json payload) {
  uint64_t seq = session.event_seq.fetch_add(1);
  try {
    host.emit("workmate-codex-event", Json{{"chatId", session.chat_id},
                                           {"eventType", event_type},
                                           {"seq", seq},
                                           {"payload", std::move(payload)}});
  } catch (...) {
    // A payload that cannot be sent is dropped; the caller is not told.
  }
}
