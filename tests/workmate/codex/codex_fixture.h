#pragma once
// A data home, the application state and a recording host, with the scriptable fake Codex App Server laid
// out as a resource folder; every session is ended and its threads awaited at the end of a test.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "core/paths.h"
#include "platform/fake/fake_host.h"
#include "storage/database_init.h"
#include "support/fake_codex.h"
#include "support/temp_dir.h"
#include "codex/app_server_command.h"
#include "workmate/codex/session_threads.h"
#include "workmate/codex/workmate_turn.h"

inline Json server_request(const char* method, Json id, std::optional<Json> params = std::nullopt) {
  Json action{{"request", method}, {"id", std::move(id)}};
  if (params) action["params"] = *params;
  return action;
}
inline Json turn_of(const char* id, const char* status = nullptr) {
  Json turn{{"id", id}};
  if (status) turn["status"] = status;
  return Json{{"threadId", "th1"}, {"turn", turn}};
}

// A server that answers the handshake, starts thread "th1" and accepts turn "tu1"; `on` adds or replaces
// handlers.
inline Json codex_script(Json on = Json::object(), Json responses = Json::object()) {
  Json handlers{{"initialize", Json::array({reply({{"userAgent", "fake"}})})},
                {"thread/start", Json::array({reply({{"thread", {{"id", "th1"}}}})})},
                {"turn/start", Json::array({reply({{"turn", {{"id", "tu1"}}}})})}};
  for (auto& [method, actions] : on.items()) handlers[method] = actions;
  return Json{{"on", handlers}, {"responses", responses}};
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class CodexTest : public ::testing::Test {
 protected:
  CodexTest() { limits_.exit_poll = std::chrono::milliseconds(10); }
  ~CodexTest() override {
    stop_workmate_sessions(state_);
    EXPECT_TRUE(wait_for_workmate_threads(std::chrono::seconds(30)));
  }

  void use_script(const Json& script) { fake_.emplace(script, codex_target_triple()); }
  WorkmateCodexRuntime runtime() {
    std::filesystem::path resources = fake_->resource_dir();
    return {[resources](const std::filesystem::path& folder) {
              return codex_app_server_command({resources, std::nullopt}, folder);
            },
            paths::app_local_data_dir() / "workmate-codex", limits_};
  }
  static WorkmateTurnRequest turn(std::string chat_id = "chat-1") {
    WorkmateTurnRequest request;
    request.chat_id = std::move(chat_id);
    request.input = Json::array({Json{{"type", "text"}, {"text", "hi"}}});
    return request;
  }
  Status start(const WorkmateTurnRequest& request) { return start_workmate_turn(state_, host_, runtime(), request); }

  // The payloads of "workmate-codex-event" so far, in order.
  std::vector<Json> codex_events() {
    std::vector<Json> out;
    for (const FakeHost::Event& event : host_.events_snapshot())
      if (event.name == "workmate-codex-event") out.push_back(event.payload);
    return out;
  }
  std::vector<Json> tool_call_events() {
    std::vector<Json> out;
    for (const FakeHost::Event& event : host_.events_snapshot())
      if (event.name == "workmate-codex-tool-call") out.push_back(event.payload);
    return out;
  }
  // Waits for a "workmate-codex-event" of that type (and payload, when given).
  bool wait_codex_event(const std::string& type, const std::optional<Json>& payload = std::nullopt) {
    return wait_until([&] {
      for (const Json& event : codex_events())
        if (event["eventType"] == type && (!payload || event["payload"] == *payload)) return true;
      return false;
    });
  }
  SharedWorkmateSession session(const std::string& chat_id = "chat-1") {
    return find_workmate_session(state_, chat_id).value();
  }

  ScopedDataHome home_;
  WorkmateCodexState state_;
  FakeHost host_;
  std::optional<FakeCodex> fake_;
  WorkmateCodexLimits limits_;
};
