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

void show_tool_call(Host& host, WorkmateSession& session, const std::string& key, Json params) {
  try {
    host.emit(tool_call_event, codex::object_of("chatId", session.chat_id, "requestId", key, "params", std::move(params)));
  } catch (...) {
    // The wait still takes place and ends at its limit.
  }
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

void handle_workmate_server_request(Host& host, WorkmateSession& session, std::string_view method, const Json& request) {
  Json id = request_id_of(request);
  namespace m = codex::method;
  if (method == m::command_approval || method == m::file_change_approval) {
    answer(session, id, Json{{"decision", "decline"}});
  } else if (method == m::permissions_approval) {
    answer(session, id, Json{{"permissions", Json::object()}, {"scope", "turn"}});
  } else if (method == m::tool_call) {
    auto found = request.find("params");
    Json params = found == request.end() ? Json(nullptr) : *found;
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
        // The bridge is idle: shown from here, without waking the worker first. Listed before the event
        // goes out, so a quick answer always finds it.
        calls.busy = true;
        key = json_id_text(id);
        ToolCallQueue::Shown shown{std::move(id), *key, {}};
        calls.waiting.insert_or_assign(*key, shown.channel.sender());
        calls.shown.emplace(std::move(shown));
      }
    }
    // Woken after the lock is let go, so the worker does not wake only to wait for it.
    session.tool_calls_changed.notify_all();
    if (key) show_tool_call(host, session, *key, std::move(params));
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
    Json params;
    OneShot<WorkmateToolResponse> channel;
    std::string key;
    bool cancelled = false;
    bool shown = false;
    {
      auto held = session->tool_calls.lock();
      if (!held) return;
      held->wait(session->tool_calls_changed, [](ToolCallQueue& q) {
        return q.reader_ended || q.shown || (!q.busy && !q.queued.empty());
      });
      ToolCallQueue& calls = **held;
      // A call already shown is answered even when the output has ended meanwhile.
      if (calls.reader_ended && !calls.shown) return;
      if (calls.shown) {
        shown = true;
        id = std::move(calls.shown->id);
        key = std::move(calls.shown->key);
        channel = std::move(calls.shown->channel);
        calls.shown.reset();
      } else {
        ToolCallQueue::Call call = std::move(calls.queued.front());
        calls.queued.pop_front();
        calls.busy = true;
        id = std::move(call.id);
        params = std::move(call.params);
        cancelled = call.cancelled;
        key = json_id_text(id);
        // Listed before the event goes out, so a quick answer always finds it.
        if (!cancelled) calls.waiting.insert_or_assign(key, channel.sender());
      }
    }
    if (cancelled) {
      answer_tool_call(*session, id, {tool_call_cancelled_text, false});
    } else {
      if (!shown) show_tool_call(host, *session, key, std::move(params));
      answer_tool_call(*session, id, await_answer(*session, channel, key));
    }
    // Only now may the next call be shown, so calls are shown and answered one at a time, in order.
    if (auto held = session->tool_calls.lock()) (*held)->busy = false;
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
