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

// Writes `text` and a line feed, repeating partial writes; a write that accepts nothing fails. A closed
// reader end gives EPIPE (the program ignores SIGPIPE from the start of main). The caller serialises
// writers of one descriptor. A non-blocking descriptor that is full is waited on.
[[nodiscard]] Status write_line(int fd, std::string_view text, const WriteTexts& texts);

// The same without waiting, for a non-blocking pipe: false, with nothing written, when the line and its line
// feed are longer than one atomic pipe write (PIPE_BUF) or the pipe has no room for them now.
[[nodiscard]] Result<bool> write_line_now(int fd, std::string_view text, const WriteTexts& texts);

}  // namespace codex
