#pragma once
// The scriptable fake Codex App Server of tests/peers, laid out as a Codex distribution in a temporary
// resource folder. FAKE_CODEX_DIR points at its state folder while the object lives.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/temp_dir.h"

class FakeCodex {
 public:
  // `triple` names the platform folder (codex_target_triple()).
  FakeCodex(const Json& script, const std::string& triple);

  // The resource folder holding codex/<triple>/bin/codex.
  [[nodiscard]] std::filesystem::path resource_dir() const { return dir_ / "resources"; }
  [[nodiscard]] std::filesystem::path tools_dir() const { return platform_ / "codex-path"; }
  // Replaces the script; servers started afterwards read the new one.
  void set_script(const Json& script);

  // How many servers have started so far.
  [[nodiscard]] int started() const;
  // Every byte instance `n` received on standard input, and its lines parsed as JSON.
  [[nodiscard]] std::string received(int n) const;
  [[nodiscard]] std::vector<Json> received_messages(int n) const;
  // The requests (messages with a method and an id) instance `n` received with that method.
  [[nodiscard]] std::vector<Json> requests(int n, const std::string& method) const;
  [[nodiscard]] std::optional<pid_t> pid(int n) const;
  // The folder instance `n` was started in.
  [[nodiscard]] std::string cwd(int n) const;
  // Lets a held {"await_file": name} action go on.
  void release(const std::string& name) const;
  [[nodiscard]] std::optional<pid_t> grandchild_pid(int n) const;

 private:
  TempDir dir_;
  std::filesystem::path platform_;
  std::filesystem::path state_;
  ScopedEnv env_;
};

// True while a process with that id exists and is not a zombie.
[[nodiscard]] bool process_alive(pid_t pid);

// Polls `done` until it holds or the limit passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Script pieces: an answer to a request, and a notification.
[[nodiscard]] Json reply(const Json& result);
[[nodiscard]] Json notify(const std::string& method, const Json& params);
