#pragma once
// Running the local Codex agent in a Workmate chat: the chat's server is started (or reused), a thread is
// started on it the first time, and each call starts one turn. The turn's output arrives as events.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/process_runner.h"
#include "workmate/codex/workmate_session.h"

inline constexpr const char* codex_busy_text = "Codex is already working in this Workmate chat.";

// One tool the front end offers the model.
struct WorkmateCodexToolSpec {
  std::string name;
  std::string description;
  Json input_schema;
};
// From an object with "name", "description" and "inputSchema" (other keys ignored) or an array of exactly
// those three; the error is the reason for the argument's refusal.
[[nodiscard]] Result<WorkmateCodexToolSpec> read_workmate_tool_spec(const Json& value);

struct WorkmateTurnRequest {
  std::string chat_id;
  Json input = Json::array();  // passed on unchanged
  std::vector<WorkmateCodexToolSpec> tools;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> service_tier;
};

// How the chats' servers are started: the prepared command for a working folder, the waits, and the
// folder under which each server gets an empty folder of its own.
struct WorkmateCodexRuntime {
  std::function<Result<ChildSpec>(const std::filesystem::path& working_dir)> server_command;
  std::filesystem::path sessions_root;
  WorkmateCodexLimits limits;
};

// Succeeds once the server has accepted the turn. Two starts of one chat never overlap: the later one
// fails with the busy text, as does a start while a turn runs.
[[nodiscard]] Status start_workmate_turn(WorkmateCodexState& state, Host& host, const WorkmateCodexRuntime& runtime,
                                         const WorkmateTurnRequest& request);

// Asks the chat's server to stop its running turn, without waiting for the reply, and answers the chat's
// waiting tool calls as cancelled. Nothing to interrupt is no error.
[[nodiscard]] Status interrupt_workmate_turn(WorkmateCodexState& state, std::string_view chat_id);

// At program exit: every server's input is closed and its process group ended.
void stop_workmate_sessions(WorkmateCodexState& state);
