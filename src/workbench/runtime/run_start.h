#pragma once
// A user's message becomes a queued Codex run of a Workbench: the signed-in check, the run options, the
// one-run-per-Workbench check, the user and assistant messages, the run row, its registration and the
// run's own thread. Nothing here waits for a Codex server.
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "workbench/runtime/workbench_app.h"
#include "workbench/store/workbench_record.h"

inline constexpr const char* run_starting_summary = "Starting Codex session...";
inline constexpr const char* another_run_text =
    "Another chat in this Workbench is already running Codex. Wait for it to finish or interrupt it first.";

struct RunSettings {
  std::string model;
  std::string reasoning_effort;
  std::string access_mode;
  std::optional<std::string> service_tier;
};

// Each option as given, else the Workbench's choice; "Unsupported Codex service tier: {}".
[[nodiscard]] Result<RunSettings> normalize_run_settings(const WorkbenchUiState& ui, const std::optional<std::string>& model,
                                                         const std::optional<std::string>& effort,
                                                         const std::optional<std::string>& access_mode,
                                                         const std::optional<std::string>& service_tier);

struct WorkbenchRunRequest {
  Workbench workbench;
  WorkbenchRun run;
  std::string prompt;
  RunSettings settings;
  std::shared_ptr<std::atomic<bool>> cancel_requested;
};

struct BeginRunArgs {
  std::string workbench_id;
  std::string content;  // the message and the run's prompt, as given
  std::optional<std::string> chat_id;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> access_mode;
  std::optional<std::string> service_tier;
};

struct SendWorkbenchMessageResult {
  WorkbenchChat chat;
  storage::ChatMessage user_message;
  storage::ChatMessage assistant_message;
  WorkbenchRun run;
};
// {"chat", "userMessage", "assistantMessage", "run"}.
[[nodiscard]] Json to_json(const SendWorkbenchMessageResult& result);

[[nodiscard]] Result<SendWorkbenchMessageResult> begin_workbench_run(WorkbenchApp& app, const BeginRunArgs& args);

// Writes the run id (status "queued", the starting summary) into the assistant message's metadata.
[[nodiscard]] Result<storage::ChatMessage> attach_run_to_message(WorkbenchApp& app, const std::string& workbench_id,
                                                                 const std::string& chat_id,
                                                                 const std::string& message_id,
                                                                 const std::string& run_id);

// Texts of the steering command.
[[nodiscard]] std::string steer_no_turn_text();
[[nodiscard]] std::string steer_thread_not_ready_text();
[[nodiscard]] std::string steer_turn_not_ready_text();
