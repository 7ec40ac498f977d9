#pragma once
// Writing one line to a Codex App Server's input.
#include <string_view>

#include "core/result.h"

namespace codex {

// The two failure texts of a line write; the system's error text follows each.
struct WriteTexts {
  std::string_view line_failed;        // a failure while the line's own bytes are written
  std::string_view terminator_failed;  // a failure while its line feed is written
};

// Writes `text` and a line feed, repeating partial writes; a write that accepts nothing fails. SIGPIPE is
// blocked on the calling thread meanwhile (one raised is swallowed), so a closed reader end gives EPIPE.
// The caller serialises writers of one descriptor. A non-blocking descriptor that is full is waited on.
[[nodiscard]] Status write_line(int fd, std::string_view text, const WriteTexts& texts);

// The same without waiting, for a non-blocking pipe: false, with nothing written, when the line and its line
// feed are longer than one atomic pipe write (PIPE_BUF) or the pipe has no room for them now.
[[nodiscard]] Result<bool> write_line_now(int fd, std::string_view text, const WriteTexts& texts);

// Blocks SIGPIPE on the calling thread for the rest of its life, so its line writes skip blocking and
// unblocking it around each write. For the client's own threads, which start no programs through anything
// but the process runner (that clears the mask of a child).
void keep_sigpipe_blocked();

}  // namespace codex
