#pragma once
// Starting a Codex App Server child with its three pipes taken out of it.
#include <filesystem>

#include "core/process_runner.h"
#include "core/result.h"
#include "workbench/runtime/rpc_pipe.h"
#include "workmate/codex/app_server_command.h"

struct StartedCodexServer {
  ChildProcess child;
  OwnedFd stdin_fd;
  OwnedFd stdout_fd;
  OwnedFd stderr_fd;
};

// The command's error text, "Failed to start Codex App Server: {}", or "Codex stdin unavailable",
// "Codex stdout unavailable", "Codex stderr unavailable".
[[nodiscard]] Result<StartedCodexServer> start_codex_server(const CodexInstall& install,
                                                            const std::filesystem::path& working_dir);
