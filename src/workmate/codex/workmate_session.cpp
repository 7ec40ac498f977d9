/*
 * Carries the JSON-RPC traffic of one session and the events sent to the host. A request takes its
 * id from a counter, is written as one line under the writer lock and waits on the reply table,
 * which the stdout reader fills from its own thread. Marking the session stopped releases those
 * waiters and tells the tool-call worker to finish; ending the server closes its input and kills
 * its processes. Events draw their numbers from one counter shared by the session's threads.
 */
#include "workmate/codex/workmate_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/json.h"
#include "core/sorted_members.h"
#include "core/utf8.h"
#include "core/unicode_text.h"
#include "platform/host.h"
#include "codex/json_object.h"
#include "codex/line_writer.h"
#include "codex/protocol.h"

namespace {

// Non-blocking, so an answer can be tried on a thread that must not wait (`write_codex_request_now`).
OwnedFd non_blocking(OwnedFd input) {
  // The present flags are read first so that adding O_NONBLOCK keeps the others. A closed
  // descriptor, or one whose flags cannot be read, is passed on as it is.
  int flags = input.fd >= 0 ? ::fcntl(input.fd, F_GETFL) : -1;
  if (flags >= 0) ::fcntl(input.fd, F_SETFL, flags | O_NONBLOCK);
  return input;
}

}  // namespace

WorkmateSession::WorkmateSession(std::string chat, ChildProcess started, OwnedFd input,
                                 std::filesystem::path own_folder, WorkmateCodexLimits waits)
    : chat_id(std::move(chat)),
      child(std::move(started)),
      stdin_fd(non_blocking(std::move(input))),
      folder(std::move(own_folder)),
      limits(waits) {}

// An empty pointer means the chat has no session; an error means only that the lock failed. The
// returned reference keeps the session alive even if its entry is removed right afterwards.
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
  // The pointer is compared because the exit watcher of an old server may get here after the chat
  // has been given a new session, whose entry must stay.
  if (it != (*held)->end() && it->second.get() == session) (*held)->erase(it);
}

std::string json_id_text(const Json& id) { return codex::id_text(id); }

Result<std::string> next_workmate_request_id(WorkmateSession& session) {
  auto held = TRY(session.next_request_id.lock());
  // The first id is "workmate-1", the next "workmate-2". The lock covers reading and counting up,
  // so two threads cannot get the same id.
  return fmt::format("workmate-{}", (*held)++);
}

Status write_codex_request(WorkmateSession& session, const Json& message) {
  std::string line = sorted_json_dump(message);  // before the writer lock, which it need not hold
  // Held until the whole line is written, so lines of two threads cannot mix. A writer waiting for
  // room keeps the lock meanwhile.
  auto held = TRY(session.stdin_fd.lock());
  int fd = held->fd;
  // The descriptor is -1 once end_workmate_server has closed it; the caller then gets the text of
  // a broken pipe.
  if (fd < 0) return fail(fmt::format("Failed to write Codex request: {}", os_error_text(EPIPE)));
  return codex::write_line(fd, line, {"Failed to write Codex request: ", "Failed to write Codex request terminator: "});
}

Result<bool> write_codex_request_now(WorkmateSession& session, const Json& message) {
  std::string line = sorted_json_dump(message);  // before the writer lock, as above
  // False means "not now" and is no failure: the tool bridge then leaves the answer to its worker.
  // An error means the write itself failed.
  auto held = session.stdin_fd.try_lock();
  if (!held) return false;
  int fd = (*held)->fd;
  if (fd < 0) return fail(fmt::format("Failed to write Codex request: {}", os_error_text(EPIPE)));
  return codex::write_line_now(fd, line, {"Failed to write Codex request: ", "Failed to write Codex request terminator: "});
}

Result<Json> workmate_rpc_request(WorkmateSession& session, std::string_view method, const Json& params) {
  std::string id = TRY(next_workmate_request_id(session));
  codex::RequestTexts texts{fmt::format("Timed out waiting for Codex App Server response: {}", method),
                            codex_stopped_text, codex::server_error_prefix};
  // The id is sent as a JSON string, and the reader turns the reply's id back into the same
  // characters, which is how the reply finds this waiter.
  return codex::request<Json>(
      session.pending_replies, id,
      [&] { return write_codex_request(session, Json{{"id", id}, {"method", method}, {"params", params}}); },
      session.limits.request_timeout, texts);
}

Status workmate_initialize(WorkmateSession& session) {
  Json params{{"capabilities", {{"experimentalApi", true}}},
              {"clientInfo", {{"name", "Elvora Workmate"}, {"title", "Elvora Workmate"}, {"version", "1.0.0"}}}};
  // The notification below is sent only after the server has accepted the handshake; it has no id,
  // so no reply is awaited.
  TRY(workmate_rpc_request(session, codex::method::initialize, params));
  return write_codex_request(session, Json{{"method", codex::method::initialized}, {"params", Json::object()}});
}

void mark_workmate_session_stopped(WorkmateSession& session) {
  // The senders are dropped after the locks are released; dropping one wakes its waiter.
  codex::close_replies(session.pending_replies);
  if (auto held = session.tool_calls.lock()) {
    ToolCallQueue& calls = **held;
    // Set under the lock that the worker's wait condition is checked under, so the worker cannot
    // miss it.
    calls.reader_ended = true;
    // The call shown can no longer be answered by the front end; the worker gives it the time-out answer.
    if (calls.shown) {
      // The worker looks at unwritten before reader_ended, so this answer is still tried before it
      // ends. The slot is free: a call leaves shown before its answer is put here, and busy keeps
      // the next call back until that answer is written.
      calls.unwritten = ToolCallQueue::Answer{std::move(calls.shown->id), {tool_call_timed_out_text, false}};
      calls.shown.reset();
    }
  }
  session.tool_calls_changed.notify_all();
}

void end_workmate_server(WorkmateSession& session) {
  // After this, later writes fail at the descriptor check instead of reaching a closed descriptor.
  if (auto held = session.stdin_fd.lock()) (*held)->reset();
  session.child.kill_tree();
}

void set_guarded_id(std::string_view text, Guarded<std::optional<std::string>>::Lock held) {
  *held = std::string(text);
}


void emit_workmate_codex_event(Host& host, WorkmateSession& session, std::string_view event_type, Json payload) {
  // Taken before anything can fail, so a dropped event leaves a gap in the numbers.
  uint64_t seq = session.event_seq.fetch_add(1);
  try {
    Json event = codex::object_of("chatId", session.chat_id, "eventType", event_type, "seq", seq, "payload",
                                  std::move(payload));
    codex::ReleaseAtEnd released(event);
    host.emit("workmate-codex-event", event);
  } catch (...) {
    // A payload that cannot be sent is dropped; the caller is not told.
  }
}

void emit_workmate_codex_text(Host& host, WorkmateSession& session, std::string_view event_type, std::string_view key,
                              std::string value) {
  // Bytes that are not UTF-8 are written as the JSON writer replaces them.
  if (!is_utf8(value) || !is_utf8(session.chat_id) || !is_utf8(key)) {
    // Chosen before a number is taken, as the other function takes its own; otherwise one event
    // would use up two.
    emit_workmate_codex_event(host, session, event_type, codex::object_of(key, std::move(value)));
    return;
  }
  uint64_t seq = session.event_seq.fetch_add(1);
  try {
    std::string text;
    // The 64 covers 45 fixed characters, eight quotes and a number of up to 11 digits; escaped
    // characters may still make the string grow.
    text.reserve(value.size() + session.chat_id.size() + event_type.size() + key.size() + 64);
    // Chat "c1", number 7 and the delta "Hi" give
    // {"chatId":"c1","eventType":"text_delta","seq":7,"payload":{"delta":"Hi"}}. Keep the fields
    // and their order in step with emit_workmate_codex_event.
    text += "{\"chatId\":";
    append_json_string(text, session.chat_id);
    text += ",\"eventType\":";
    append_json_string(text, event_type);
    text += ",\"seq\":";
    text += fmt::format_int(seq).c_str();
    text += ",\"payload\":{";
    append_json_string(text, key);
    text += ':';
    append_json_string(text, value);
    text += "}}";
    host.emit_text("workmate-codex-event", text);
  } catch (...) {
    // As above.
  }
}
