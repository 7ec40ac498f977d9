#pragma once
// The background threads of a Workmate Codex session. Each holds its own reference to the session and
// ends by itself when the server's pipes close or the server ends; nothing joins them, but they are
// counted, so tests and benchmarks can wait until every one has ended.
#include <chrono>
#include <functional>
#include <string>

#include "workmate/codex/workmate_session.h"

// Runs `body` on a detached, counted thread under a top-level catch.
void start_workmate_thread(std::string name, std::function<void()> body);
// True once no counted thread runs, false when `limit` passed first.
[[nodiscard]] bool wait_for_workmate_threads(std::chrono::milliseconds limit);

// Sends each line of the server's standard error that is not blank, unchanged, as a "stderr" event; ends
// at the end of the stream, a read error or a line that is not UTF-8. Owns `fd`.
void workmate_stderr_reader(Host& host, SharedWorkmateSession session, int fd);

// Polls the child at the session's interval. When it has ended (or cannot be asked): removes the chat's
// entry if it is still this session, fails what waits on it, sends "error" {"message": "Codex App Server
// stopped."} and removes the session's folder.
void workmate_exit_watcher(WorkmateCodexState& state, Host& host, SharedWorkmateSession session);
