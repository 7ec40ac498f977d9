#pragma once
// The Codex App Server's own requests: approvals are declined, permission requests granted nothing,
// unknown methods refused with a JSON-RPC error, and calls of the front end's tools bridged to the front
// end one at a time in the order the server sent them, while the reader goes on reading.
#include <string>
#include <string_view>

#include "workmate/codex/workmate_session.h"

inline constexpr const char* tool_call_event = "workmate-codex-tool-call";

// Called by the reader for every line with a "method" text and an "id"; returns without waiting. A tool
// call that finds the bridge idle is shown from here. A call's "params" are moved out of `request`.
void handle_workmate_server_request(Host& host, WorkmateSession& session, std::string_view method, Json& request);

// The bridge worker's thread body: shows queued calls as "workmate-codex-tool-call" {chatId, requestId,
// params} once the one before is answered, gives a call whose time is up (the session's limit) the time-out
// answer, and writes answers that could not be written at once. Ends once the server's output has ended.
void workmate_tool_call_worker(Host& host, SharedWorkmateSession session);

// Hands the front end's result to the tool call waiting under `request_id`: its answer line is written from
// here when the server's input takes it without waiting, else by the worker.
[[nodiscard]] Status respond_workmate_codex_tool_call(WorkmateCodexState& state, std::string_view chat_id,
                                                      std::string_view request_id, WorkmateToolResponse response);

// Answers the waiting tool call, every one queued behind it and those that arrive until a turn starts or
// completes with success false ("Cancelled by user."), so the server can end the turn.
void cancel_workmate_tool_calls(WorkmateSession& session);
// A turn started or completed: tool calls are bridged again.
void end_tool_call_cancelling(WorkmateSession& session);
