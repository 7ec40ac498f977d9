/*
 * Starts the child and moves its three stream ends into owned descriptors, handed over together
 * with the process on success. If one is negative, the child is killed and waited for before the
 * failure is returned.
 */
#include "codex/server_process.h"

Result<StartedCodexServer> start_codex_server(const ChildSpec& command) {
  auto child = ChildProcess::spawn(command);
  if (!child) return fail("Failed to start Codex App Server: " + child.error());
  OwnedFd in(child->take_stdin()), out(child->take_stdout()), err(child->take_stderr());
  auto give_up = [&](const char* text) -> Result<StartedCodexServer> {
    child->kill_tree();
    (void)child->wait();
    return fail(text);
  };
  if (in.fd < 0) return give_up("Codex stdin unavailable");
  if (out.fd < 0) return give_up("Codex stdout unavailable");
  if (err.fd < 0) return give_up("Codex stderr unavailable");
  return StartedCodexServer{std::move(*child), std::move(in), std::move(out), std::move(err)};
}
