#pragma once
// Starting a Codex App Server child with its three pipes taken out of it.
#include "core/owned_fd.h"
#include "core/process_runner.h"
#include "core/result.h"

struct StartedCodexServer {
  ChildProcess child;
  OwnedFd stdin_fd;
  OwnedFd stdout_fd;
  OwnedFd stderr_fd;
};

// "Failed to start Codex App Server: {}", or "Codex stdin unavailable", "Codex stdout unavailable",
// "Codex stderr unavailable" (the child is then ended).
[[nodiscard]] Result<StartedCodexServer> start_codex_server(const ChildSpec& command);
