#include "workmate/codex/tool_bridge.h"

#include <fmt/format.h>

#include <utility>

#include "codex/json_object.h"
#include "codex/protocol.h"
#include "platform/host.h"

namespace {

constexpr const char* tool_call_cancelled_text = "Cancelled by user.";

constexpr int method_not_found_code = -32601;

Json request_id_of(const Json& request) {
  auto it = request.find("id");
  return it == request.end() ? Json(nullptr) : *it;
}

void answer(WorkmateSession& session, const Json& id, Json result) {
  (void)write_codex_request(session, Json{{"id", id}, {"result", std::move(result)}});
}

Json tool_call_answer(const Json& id, const WorkmateToolResponse& response) {
  return Json{{"id", id},
              {"result", Json{{"contentItems", Json::array({Json{{"type", "inputText"}, {"text", response.content}}})},
                              {"success", response.success}}}};
}

void answer_tool_call(WorkmateSession& session, const Json& id, const WorkmateToolResponse& response) {
  (void)write_codex_request(session, tool_call_answer(id, response));
}

// Listed as shown before its event goes out, so a quick answer always finds it.
ToolCallQueue::Shown shown_call(Json id, const WorkmateSession& session) {
  std::string key = json_id_text(id);
  return {std::move(id), std::move(key), std::chrono::steady_clock::now() + session.limits.tool_call_timeout};
}

void show_tool_call(Host& host, WorkmateSession& session, const std::string& key, Json params) {
  try {
    host.emit(tool_call_event, codex::object_of("chatId", session.chat_id, "requestId", key, "params", std::move(params)));
  } catch (...) {
    // The call still waits for its answer and times out at its limit.
  }
}

// The answer of the busy call is written: only now may the next call be shown, so calls are shown and
// answered one at a time, in order.
void answer_written(WorkmateSession& session) {
  bool more = false;
  if (auto held = session.tool_calls.lock()) {
    (*held)->busy = false;
    more = !(*held)->queued.empty();
  }
  if (more) session.tool_calls_changed.notify_all();
}

}  // namespace

void handle_workmate_server_request(Host& host, WorkmateSession& session, std::string_view method, Json& request) {
  Json id = request_id_of(request);
  namespace m = codex::method;
  if (method == m::command_approval || method == m::file_change_approval) {
    answer(session, id, Json{{"decision", "decline"}});
  } else if (method == m::permissions_approval) {
    answer(session, id, Json{{"permissions", Json::object()}, {"scope", "turn"}});
  } else if (method == m::tool_call) {
    auto found = request.find("params");
    Json params = found == request.end() ? Json(nullptr) : std::move(*found);
    std::optional<std::string> key;
    {
      auto held = session.tool_calls.lock();
      if (!held) {
        answer_tool_call(session, id, {"Tool bridge unavailable.", false});
        return;
      }
      ToolCallQueue& calls = **held;
      if (calls.busy || !calls.queued.empty() || calls.cancelling) {
        calls.queued.push_back({std::move(id), std::move(params), calls.cancelling});
      } else {
        // The bridge is idle: shown from here. The worker is not woken; it wakes by itself at the call's
        // time limit, as it never sleeps longer than one limit.
        calls.busy = true;
        calls.shown = shown_call(std::move(id), session);
        key = calls.shown->key;
      }
    }
    // Woken after the lock is let go, so the worker does not wake only to wait for it.
    if (key)
      show_tool_call(host, session, *key, std::move(params));
    else
      session.tool_calls_changed.notify_all();
  } else {
    // An answer the client does not understand must never read as assent.
    (void)write_codex_request(session, Json{{"error", {{"code", method_not_found_code},
                                                       {"message", fmt::format("Method not found: {}", method)}}},
                                            {"id", id}});
  }
}

void workmate_tool_call_worker(Host& host, SharedWorkmateSession session) {
  for (;;) {
    Json id;
    WorkmateToolResponse response;
    std::optional<std::string> show_key;
    Json params;
    {
      auto held = session->tool_calls.lock();
      if (!held) return;
      for (;;) {
        ToolCallQueue& calls = **held;
        auto now = std::chrono::steady_clock::now();
        if (calls.unwritten) {
          id = std::move(calls.unwritten->id);
          response = std::move(calls.unwritten->response);
          calls.unwritten.reset();
          break;
        }
        if (calls.reader_ended) return;
        if (calls.shown && now >= calls.shown->deadline) {
          id = std::move(calls.shown->id);
          response = {tool_call_timed_out_text, false};
          calls.shown.reset();
          break;
        }
        if (!calls.busy && !calls.queued.empty()) {
          ToolCallQueue::Call call = std::move(calls.queued.front());
          calls.queued.pop_front();
          calls.busy = true;
          if (call.cancelled) {
            id = std::move(call.id);
            response = {tool_call_cancelled_text, false};
          } else {
            calls.shown = shown_call(std::move(call.id), *session);
            show_key = calls.shown->key;
            params = std::move(call.params);
          }
          break;
        }
        auto until = calls.shown ? calls.shown->deadline : now + session->limits.tool_call_timeout;
        held->wait_until(session->tool_calls_changed, until, [](const ToolCallQueue& q) {
          return q.unwritten || q.reader_ended || (!q.busy && !q.queued.empty());
        });
      }
    }
    if (show_key) {
      show_tool_call(host, *session, *show_key, std::move(params));
    } else {
      answer_tool_call(*session, id, response);
      answer_written(*session);
    }
  }
}

// Written at once by the answering thread when the server's input takes it without waiting (the main
// thread must never wait on the server); otherwise the worker writes it.
Status respond_workmate_codex_tool_call(WorkmateCodexState& state, std::string_view chat_id, std::string_view request_id,
                                        WorkmateToolResponse response) {
  SharedWorkmateSession session = TRY(find_workmate_session(state, chat_id));
  if (!session) return fail("No active Codex session for this Workmate chat.");
  Json id;
  {
    auto held = TRY(session->tool_calls.lock());
    if (!held->shown || held->shown->key != request_id) return fail("No pending Codex tool call matched this response.");
    id = std::move(held->shown->id);
    held->shown.reset();
  }
  Result<bool> written = write_codex_request_now(*session, tool_call_answer(id, response));
  // A failed write is the server's end; the bridge goes on as after any answer.
  if (!written || *written) {
    answer_written(*session);
    return {};
  }
  {
    auto held = TRY(session->tool_calls.lock());
    // The worker ends once the server's output has ended and may be gone.
    if (held->reader_ended) return fail("Codex tool response receiver closed.");
    held->unwritten = ToolCallQueue::Answer{std::move(id), std::move(response)};
  }
  session->tool_calls_changed.notify_all();
  return {};
}

void end_tool_call_cancelling(WorkmateSession& session) {
  if (auto held = session.tool_calls.lock()) (*held)->cancelling = false;
}

void cancel_workmate_tool_calls(WorkmateSession& session) {
  if (auto held = session.tool_calls.lock()) {
    ToolCallQueue& calls = **held;
    calls.cancelling = true;
    for (ToolCallQueue::Call& call : calls.queued) call.cancelled = true;
    if (calls.shown) {
      calls.unwritten = ToolCallQueue::Answer{std::move(calls.shown->id), {tool_call_cancelled_text, false}};
      calls.shown.reset();
    }
  }
  session.tool_calls_changed.notify_all();
}
