#pragma once
// The pinned Codex CLI against the loopback model peer of tests/peers: a temporary CODEX_HOME whose
// config.toml names the peer as model provider and ChatGPT backend (so nothing leaves this machine) and
// whose auth.json holds a ChatGPT sign-in made locally in the CLI's own stored form. The CLI refuses to
// set up its helpers in a CODEX_HOME below the system's temporary folder, so this one lives below the
// test's working folder; CODEX_HOME points at it while the object lives.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/process_runner.h"
#include "support/temp_dir.h"
#include "codex/app_server_command.h"

class RealCodex {
 public:
  RealCodex();
  ~RealCodex();
  RealCodex(const RealCodex&) = delete;
  RealCodex& operator=(const RealCodex&) = delete;

  [[nodiscard]] CodexInstall install() const;
  [[nodiscard]] int port() const { return port_; }
  // The bodies of the Responses requests the peer received, parsed.
  [[nodiscard]] std::vector<Json> model_requests() const;

 private:
  std::filesystem::path home_;
  std::optional<ScopedEnv> env_;
  std::filesystem::path log_;
  std::optional<ChildProcess> peer_;
  int peer_stdin_ = -1;
  int port_ = 0;
};
