#pragma once
// The standard-output reader of a Workmate Codex session: replies go to the requests waiting for them,
// the server's requests to the request handler, the notifications Workmate cares about become
// "workmate-codex-event" events, and every other line an "output" event.
#include <string_view>

#include "workmate/codex/workmate_session.h"

// The thread body; owns `fd`. Ends at the end of the stream, a read error or a line that is not UTF-8,
// and then marks the session stopped, so nothing waits on it any longer.
void workmate_stdout_reader(Host& host, SharedWorkmateSession session, int fd);

// For the reader's tests and fuzzer only.
namespace detail {

// One line as read (before trimming).
void handle_workmate_stdout_line(Host& host, const SharedWorkmateSession& session, std::string_view line);

}  // namespace detail
