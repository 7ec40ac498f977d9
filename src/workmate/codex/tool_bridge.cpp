#include "workmate/codex/tool_bridge.h"

#include <fmt/format.h>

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

void answer_tool_call(WorkmateSession& session, const Json& id, const WorkmateToolResponse& response) {
  answer(session, id,
         Json{{"contentItems", Json::array({Json{{"type", "inputText"}, {"text", response.content}}})},
              {"success", response.success}});
}

// Waits for the front end's answer to one call that is already listed as waiting under `key`.
WorkmateToolResponse await_answer(WorkmateSession& session, OneShot<WorkmateToolResponse>& channel,
                                  const std::string& key) {
  auto received = channel.wait_for(session.limits.tool_call_timeout);
  if (received.outcome == OneShotOutcome::value) return std::move(*received.value);
  if (auto held = session.tool_calls.lock()) (*held)->waiting.erase(key);
  return {"Tool response timed out.", false};
}

}  // namespace

void handle_workmate_server_request(Host&, WorkmateSession& session, std::string_view method, const Json& request) {
  Json id = request_id_of(request);
  namespace m = codex::method;
  if (method == m::command_approval || method == m::file_change_approval) {
    answer(session, id, Json{{"decision", "decline"}});
  } else if (method == m::permissions_approval) {
    answer(session, id, Json{{"permissions", Json::object()}, {"scope", "turn"}});
  } else if (method == m::tool_call) {
    auto params = request.find("params");
    {
      auto held = session.tool_calls.lock();
      if (!held) {
        answer_tool_call(session, id, {"Tool bridge unavailable.", false});
        return;
      }
      ToolCallQueue& calls = **held;
      calls.queued.push_back({std::move(id), params == request.end() ? Json(nullptr) : *params, calls.cancelling});
    }
    // Woken after the lock is let go, so the worker does not wake only to wait for it.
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
    ToolCallQueue::Call call;
    OneShot<WorkmateToolResponse> channel;
    std::string key;
    bool cancelled = false;
    {
      auto held = session->tool_calls.lock();
      if (!held) return;
      held->wait(session->tool_calls_changed, [](ToolCallQueue& q) { return q.reader_ended || !q.queued.empty(); });
      ToolCallQueue& calls = **held;
      if (calls.reader_ended) return;
      call = std::move(calls.queued.front());
      calls.queued.pop_front();
      cancelled = call.cancelled;
      key = json_id_text(call.id);
      // Listed before the event goes out, so a quick answer always finds it.
      if (!cancelled) calls.waiting.insert_or_assign(key, channel.sender());
    }
    if (cancelled) {
      answer_tool_call(*session, call.id, {tool_call_cancelled_text, false});
      continue;
    }
    try {
      host.emit(tool_call_event,
                codex::object_of("chatId", session->chat_id, "requestId", key, "params", std::move(call.params)));
    } catch (...) {
      // The wait still takes place and ends at its limit.
    }
    answer_tool_call(*session, call.id, await_answer(*session, channel, key));
  }
}

Status respond_workmate_codex_tool_call(WorkmateCodexState& state, std::string_view chat_id, std::string_view request_id,
                                        WorkmateToolResponse response) {
  SharedWorkmateSession session = TRY(find_workmate_session(state, chat_id));
  if (!session) return fail("No active Codex session for this Workmate chat.");
  std::optional<OneShot<WorkmateToolResponse>::Sender> waiting;
  {
    auto held = TRY(session->tool_calls.lock());
    auto it = held->waiting.find(request_id);
    if (it == held->waiting.end()) return fail("No pending Codex tool call matched this response.");
    waiting.emplace(std::move(it->second));
    held->waiting.erase(it);
  }
  if (!waiting->send(std::move(response))) return fail("Codex tool response receiver closed.");
  return {};
}

void end_tool_call_cancelling(WorkmateSession& session) {
  if (auto held = session.tool_calls.lock()) (*held)->cancelling = false;
}

void cancel_workmate_tool_calls(WorkmateSession& session) {
  decltype(ToolCallQueue::waiting) waiting;
  if (auto held = session.tool_calls.lock()) {
    ToolCallQueue& calls = **held;
    calls.cancelling = true;
    for (ToolCallQueue::Call& call : calls.queued) call.cancelled = true;
    waiting.swap(calls.waiting);
  }
  session.tool_calls_changed.notify_all();
  for (auto& [key, sender] : waiting) (void)sender.send({tool_call_cancelled_text, false});
}
