/*
 * Starts, interrupts and ends the turns of Workmate chats. Starting a turn marks the chat as
 * starting, reuses its living server or launches one with its four threads, opens a Codex thread
 * if the session has none, and then sends turn/start. The turn's progress arrives through the
 * stdout reader, which shares the turn and thread marks with the code here. An interrupt answers
 * open tool calls before it asks the server to stop the turn, and program exit takes every session
 * out of the state before ending it.
 */
#include "workmate/codex/workmate_turn.h"

#include <unistd.h>

#include <fmt/format.h>

#include "codex/protocol.h"
#include "codex/server_process.h"
#include "core/unicode_text.h"
#include "core/uuid.h"
#include "storage/file_io.h"
#include "workmate/codex/session_threads.h"
#include "workmate/codex/stdout_reader.h"
#include "workmate/codex/tool_bridge.h"

namespace {

constexpr const char* tool_spec_type = "struct WorkmateCodexToolSpec";

Result<std::string> spec_text(const Json& value) {
  // Nothing is converted: the number 5 is refused, not read as "5".
  if (!value.is_string()) return fail(fmt::format("invalid type: {}, expected a string", json_type_name(value)));
  return value.get<std::string>();
}

// Marks a chat as starting for the lifetime of the mark; a second start of the chat meanwhile is refused.
class StartMark {
 public:
  static Result<StartMark> take(WorkmateCodexState& state, const std::string& chat_id) {
    auto held = TRY(state.starting.lock());
    // The insert both tests and marks under one lock, so of two starts at the same moment exactly
    // one gets through.
    if (!held->insert(chat_id).second) return fail(codex_busy_text);
    return StartMark(state, chat_id);
  }
  // The source gives up its state pointer, so its destructor does nothing. Otherwise the temporary
  // made in take would, on being moved into the result, erase the chat's entry while take still
  // holds the lock.
  StartMark(StartMark&& other) noexcept : state_(std::exchange(other.state_, nullptr)), chat_id_(other.chat_id_) {}
  StartMark& operator=(StartMark&&) = delete;
  // Runs on every way out of start_workmate_turn, failures included, so a failed start does not
  // leave the chat refused.
  ~StartMark() {
    if (!state_) return;
    if (auto held = state_->starting.lock()) (*held)->erase(chat_id_);
  }

 private:
  StartMark(WorkmateCodexState& state, std::string chat_id) : state_(&state), chat_id_(std::move(chat_id)) {}
  WorkmateCodexState* state_;
  std::string chat_id_;
};

// The chat's session when its server still runs; an ended one is dropped.
Result<SharedWorkmateSession> living_session(WorkmateCodexState& state, const std::string& chat_id) {
  SharedWorkmateSession session = TRY(find_workmate_session(state, chat_id));
  if (!session) return session;
  auto ended = TRY(session->child.try_wait());
  bool stopped = ended.has_value();
  // The server's output can end while its process still runs. No reply could be read from it any
  // more, so such a session counts as ended too.
  if (auto held = session->pending_replies.lock(); held && (*held)->closed) stopped = true;
  if (!stopped) return session;
  // Done here because the exit watcher only polls and may not have noticed yet. Both compare the
  // session pointer, so neither removes a successor.
  remove_workmate_session(state, chat_id, session.get());
  return SharedWorkmateSession();
}

// Until the process runs, a failure removes the new folder here. From then on the folder belongs
// to the exit watcher, which removes it when the server has ended, so the failure path of the
// handshake leaves it alone.
Result<SharedWorkmateSession> start_session(WorkmateCodexState& state, Host& host, const WorkmateCodexRuntime& runtime,
                                            const std::string& chat_id) {
  std::filesystem::path folder = runtime.sessions_root / new_uuid_v4();
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail(fmt::format("Failed to start Codex App Server: {}", system_error_text(made)));
  auto remove_folder = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  };
  auto command = runtime.server_command(folder);
  if (!command) {
    remove_folder();
    return fail(command.error());
  }
  command->pipe_stdin = true;
  auto started = start_codex_server(*command);
  if (!started) {
    remove_folder();
    return fail(started.error());
  }
  OwnedFd input = std::move(started->stdin_fd);
  // Swapping in -1 takes the descriptor away from started, so the reader thread is the only one to
  // close it. The same holds for the error stream.
  int output = std::exchange(started->stdout_fd.fd, -1);
  int errors = std::exchange(started->stderr_fd.fd, -1);
  auto session = std::make_shared<WorkmateSession>(chat_id, started->child, std::move(input), folder, runtime.limits);
  // The threads must run before the handshake, as the reader delivers the reply that
  // workmate_initialize waits for. They share ownership of the session but hold host and state by
  // reference, so both must outlive them.
  start_workmate_thread("workmate stdout reader", [&host, session, output] { workmate_stdout_reader(host, session, output); });
  start_workmate_thread("workmate stderr reader", [&host, session, errors] { workmate_stderr_reader(host, session, errors); });
  start_workmate_thread("workmate exit watcher", [&state, &host, session] { workmate_exit_watcher(state, host, session); });
  start_workmate_thread("workmate tool calls", [&host, session] { workmate_tool_call_worker(host, session); });

  if (auto ready = workmate_initialize(*session); !ready) {
    // Nothing more is sent to a server that failed its handshake; its exit watcher reports the stop.
    end_workmate_server(*session);
    return fail(ready.error());
  }
  auto held = TRY(state.sessions.lock());
  // Entered only after the handshake, so until then an interrupt or a tool answer finds no session
  // for the chat. If the server has ended in the meantime, the exit watcher may already have
  // looked for this entry; living_session then drops it at the next start.
  held->insert_or_assign(chat_id, session);
  return session;
}

Json service_tier_value(const WorkmateTurnRequest& request) {
  // Without a tier the key is still sent, with the value null.
  return or_null(request.service_tier);
}

Status start_thread(Host& host, WorkmateSession& session, const WorkmateTurnRequest& request, const std::string& model,
                    const std::string& effort) {
  Json tools = Json::array();
  // The tools are sent only here and not with turn/start, so a later turn on the same thread keeps
  // the tools of the request that opened it.
  for (const WorkmateCodexToolSpec& tool : request.tools)
    tools.push_back(Json{{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.input_schema}});
  Json params{{"cwd", path_text(session.folder)},
              {"approvalPolicy", "untrusted"},
              {"sandbox", "read-only"},
              {"personality", "pragmatic"},
              {"model", model},
              {"serviceTier", service_tier_value(request)},
              {"config", {{"model_reasoning_effort", effort}}},
              {"dynamicTools", std::move(tools)},
              {"ephemeral", true}};
  Json result = TRY(workmate_rpc_request(session, codex::method::thread_start, params));
  // The reply may be null or of another shape, so each level is checked before it is read.
  const Json* thread = result.is_object() && result.contains("thread") ? &result["thread"] : nullptr;
  if (!thread || !thread->is_object() || !thread->contains("id") || !(*thread)["id"].is_string())
    return fail("Codex thread did not start correctly.");
  std::string thread_id = (*thread)["id"].get<std::string>();
  // The reader may already have stored this id from the server's own notification. Storing it here
  // as well means the turn that follows finds it whichever came first.
  set_guarded_id(thread_id, TRY(session.thread_id.lock()));
  emit_workmate_codex_event(host, session, "thread_started", Json{{"threadId", thread_id}});
  return {};
}

const char* default_codex_model() { return "gpt-5.5"; }

const char* default_workmate_effort() { return "medium"; }

}  // namespace

// Accepts an object or an array of exactly three elements in the order name, description, schema:
// ["sum", "Adds numbers", {}] reads like the object with those fields. Further fields of an object
// are ignored. The schema is copied as it is, whatever its type.
Result<WorkmateCodexToolSpec> read_workmate_tool_spec(const Json& value) {
  WorkmateCodexToolSpec spec;
  if (value.is_array()) {
    if (value.size() != 3)
      return fail(fmt::format("invalid length {}, expected {} with 3 elements", value.size(), tool_spec_type));
    spec.name = TRY(spec_text(value[0]));
    spec.description = TRY(spec_text(value[1]));
    spec.input_schema = value[2];
    return spec;
  }
  if (!value.is_object())
    return fail(fmt::format("invalid type: {}, expected {}", json_type_name(value), tool_spec_type));
  // All fields are looked for before any type is checked, so {"name": 5} fails with the missing
  // description and not with the wrong name.
  for (const char* field : {"name", "description", "inputSchema"})
    if (!value.contains(field)) return fail(fmt::format("missing field `{}`", field));
  spec.name = TRY(spec_text(value["name"]));
  spec.description = TRY(spec_text(value["description"]));
  spec.input_schema = value["inputSchema"];
  return spec;
}

Status start_workmate_turn(WorkmateCodexState& state, Host& host, const WorkmateCodexRuntime& runtime,
                           const WorkmateTurnRequest& request) {
  // Checked first, so a refused request starts no server and marks nothing.
  if (request.service_tier && *request.service_tier != "fast")
    return fail(fmt::format("Unsupported Codex service tier: {}", *request.service_tier));
  std::string model = request.model.value_or(default_codex_model());
  std::string effort = request.reasoning_effort.value_or(default_workmate_effort());

  // Lives until this function returns and so covers the time before the turn has an id; after that
  // the turn mark below refuses a second start.
  StartMark starting = TRY(StartMark::take(state, request.chat_id));
  SharedWorkmateSession session = TRY(living_session(state, request.chat_id));
  if (!session) session = TRY(start_session(state, host, runtime, request.chat_id));

  // The lock is a temporary that is gone at the end of the statement. It must not be held during
  // the requests below, as the reader needs it to handle the notifications that come before their
  // replies.
  if (TRY(session->turn.lock())->id) return fail(codex_busy_text);
  // The thread is kept for later turns. If opening it fails, the session stays and the next start
  // tries again with the same server.
  if (!*TRY(session->thread_id.lock())) TRY(start_thread(host, *session, request, model, effort));
  std::string thread_id = TRY(session->thread_id.lock())->value_or("");

  // An interrupt since the last turn may have left cancelling on; this turn's tool calls would
  // then be answered as cancelled.
  end_tool_call_cancelling(*session);
  Json params{{"threadId", thread_id},
              {"input", request.input},
              {"approvalPolicy", "untrusted"},
              {"cwd", path_text(session->folder)},
              {"model", model},
              {"serviceTier", service_tier_value(request)},
              {"effort", effort},
              {"summary", "auto"}};
  Json result = TRY(workmate_rpc_request(*session, codex::method::turn_start, params));
  // A reply without a usable turn id is still a success; the mark is then left to the turn-started
  // notification.
  if (result.is_object() && result.contains("turn") && result["turn"].is_object() && result["turn"].contains("id") &&
      result["turn"]["id"].is_string()) {
    std::string turn_id = result["turn"]["id"].get<std::string>();
    auto held = TRY(session->turn.lock());
    // If the reader has handled the completion of "t1" before this thread gets the reply, "t1" is
    // in completed and the mark stays empty. Setting it would leave the chat busy, as no further
    // completion would clear it.
    if (!held->completed.contains(turn_id)) held->id = turn_id;
  }
  return {};
}

Status interrupt_workmate_turn(WorkmateCodexState& state, std::string_view chat_id) {
  SharedWorkmateSession session = TRY(find_workmate_session(state, chat_id));
  if (!session) return {};
  // Comes before the ids are checked, so a waiting tool call is answered even when no turn is
  // marked yet.
  cancel_workmate_tool_calls(*session);
  // The ids are copied out, each under its own short lock, so neither lock is held while the line
  // is written.
  std::optional<std::string> thread_id = *TRY(session->thread_id.lock());
  std::optional<std::string> turn_id = TRY(session->turn.lock())->id;
  // With no thread or no running turn there is nothing to interrupt, and that counts as success.
  if (!thread_id || !turn_id) return {};
  auto id = next_workmate_request_id(*session);
  if (!id) return {};
  // No reply is awaited: it comes back as an "output" event.
  (void)write_codex_request(*session, Json{{"id", *id},
                                           {"method", codex::method::turn_interrupt},
                                           {"params", {{"threadId", *thread_id}, {"turnId", *turn_id}}}});
  return {};
}

void stop_workmate_sessions(WorkmateCodexState& state) {
  std::unordered_map<std::string, SharedWorkmateSession> sessions;
  // The sessions are moved out in one step and ended without the lock, so exit watchers that want
  // to remove their entries need not wait. They find no entry any more and leave the map as it is.
  if (auto held = state.sessions.lock()) sessions.swap(**held);
  for (auto& [chat_id, session] : sessions) end_workmate_server(*session);
}
