#pragma once
// One running Codex App Server of one Workmate chat, and the JSON-RPC line transport to it. The session is
// shared by the chat's entry in `WorkmateCodexState::sessions`, the command using it and each of its threads; every
// mutable field has a lock of its own, and no operation holds two of them at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/guarded.h"
#include "core/json.h"
#include "core/owned_fd.h"
#include "core/process_runner.h"
#include "codex/reply_table.h"
#include "core/result.h"
#include "workmate/codex/workmate_codex_state.h"

class Host;

inline constexpr const char* codex_stopped_text = "Codex App Server stopped.";
inline constexpr const char* tool_call_timed_out_text = "Tool response timed out.";

// The waits of a session; tests shorten them.
struct WorkmateCodexLimits {
  std::chrono::milliseconds request_timeout = std::chrono::seconds(600);
  std::chrono::milliseconds tool_call_timeout = std::chrono::seconds(1800);
  std::chrono::milliseconds exit_poll = std::chrono::seconds(1);
};

// The front end's result of one tool call.
struct WorkmateToolResponse {
  std::string content;
  bool success = false;
};

// Requests waiting for their reply. Once the server's output has ended the table is closed: waiting
// requests were woken with the stopped text and new ones fail at once.
using WorkmatePendingReplies = codex::ReplyWaiters<Json>;

// Tool calls of the server, bridged one at a time in the order sent. `queued` holds calls not yet shown to
// the front end; `shown` the one shown, until it is answered or its time is up. A call that finds the bridge
// idle is shown by the reader at once, a queued one by the worker. The front end's answer is written by the
// thread that gives it when the server's input takes it without waiting; otherwise, and for every answer
// the bridge gives itself (timed out, cancelled), it waits in `unwritten` for the worker. `busy` holds from
// showing a call (or taking a cancelled one) until its answer is written. After an interrupt, every call of
// the interrupted turn is answered as cancelled: those queued, and those that arrive until a turn starts or
// completes (`cancelling`).
struct ToolCallQueue {
  struct Call {
    Json id;
    Json params;
    bool cancelled = false;
  };
  struct Shown {
    Json id;
    std::string key;
    std::chrono::steady_clock::time_point deadline;
  };
  struct Answer {
    Json id;
    WorkmateToolResponse response;
  };
  std::deque<Call> queued;
  std::optional<Shown> shown;
  std::optional<Answer> unwritten;
  bool busy = false;
  bool cancelling = false;
  bool reader_ended = false;
};

// The running turn. A completion names its turn; a turn that completed is never marked busy again, also
// when the start's reply arrives after the completion.
struct TurnMark {
  std::optional<std::string> id;
  std::unordered_set<std::string> completed;
};

struct WorkmateSession {
  WorkmateSession(std::string chat_id, ChildProcess child, OwnedFd stdin_fd, std::filesystem::path folder,
                  WorkmateCodexLimits limits);
  WorkmateSession(const WorkmateSession&) = delete;
  WorkmateSession& operator=(const WorkmateSession&) = delete;

  const std::string chat_id;
  ChildProcess child;
  Guarded<OwnedFd> stdin_fd;  // the writer lock; -1 once closed; non-blocking, writers wait for room themselves
  codex::ReplyTable<Json> pending_replies;
  Guarded<ToolCallQueue> tool_calls;
  std::condition_variable tool_calls_changed;
  Guarded<std::optional<std::string>> thread_id;
  Guarded<TurnMark> turn;
  Guarded<uint64_t> next_request_id{1};
  std::atomic<uint64_t> event_seq{1};
  // The empty folder of its own that the server runs in (child working folder and thread "cwd").
  const std::filesystem::path folder;
  WorkmateCodexLimits limits;  // set before the threads start; tests may shorten the request wait later
};

using SharedWorkmateSession = std::shared_ptr<WorkmateSession>;

[[nodiscard]] Result<SharedWorkmateSession> find_workmate_session(WorkmateCodexState& state, std::string_view chat_id);
// Removes the chat's entry only while it is this very session.
void remove_workmate_session(WorkmateCodexState& state, std::string_view chat_id, const WorkmateSession* session);

// A string id gives its own characters, any other value its compact JSON ("12").
[[nodiscard]] std::string json_id_text(const Json& id);
// "workmate-" and the counter, which then grows by one.
[[nodiscard]] Result<std::string> next_workmate_request_id(WorkmateSession& session);

// One JSON object as a compact line with its keys sorted at every depth, written under the writer lock.
[[nodiscard]] Status write_codex_request(WorkmateSession& session, const Json& message);
// The same only when it can be done without waiting: no other writer holds the lock and the server's input
// takes the whole line now. False, with nothing written, otherwise.
[[nodiscard]] Result<bool> write_codex_request_now(WorkmateSession& session, const Json& message);
// Sends a request and waits for its reply: the reply's "result" (null when it has none); an "error"
// member, null included, fails with "Codex App Server error: {json}".
[[nodiscard]] Result<Json> workmate_rpc_request(WorkmateSession& session, std::string_view method, const Json& params);
// "initialize" with the client's identity, then the "initialized" notification.
[[nodiscard]] Status workmate_initialize(WorkmateSession& session);

// The server's output ended or the server exited: every waiting request fails at once with
// "Codex App Server stopped.", later ones too, and the tool-call bridge stops taking calls.
void mark_workmate_session_stopped(WorkmateSession& session);
// Closes the server's input and ends its process group (a failed handshake, program exit).
void end_workmate_server(WorkmateSession& session);

// Stores a copy of the text in a slot whose lock the caller holds; the lock is released.
void set_guarded_id(std::string_view text, Guarded<std::optional<std::string>>::Lock held);

// Sends "workmate-codex-event" {chatId, eventType, seq, payload}; the number is used up even when sending
// fails, and failures are ignored.
void emit_workmate_codex_event(Host& host, WorkmateSession& session, std::string_view event_type, Json payload);
// The same event with the payload {key: value} of one text, written straight as the event's text (the
// text the event's JSON is written as): the streamed deltas take this way.
void emit_workmate_codex_text(Host& host, WorkmateSession& session, std::string_view event_type, std::string_view key,
                              std::string value);
