#pragma once
// Line reading of a server's output streams.
#include <functional>
#include <string>
#include <string_view>

// Reads `fd` through an 8192-byte buffer and hands every line to `on_line`: "\n" ends a line and is
// removed with a "\r" right before it; a last line without "\n" still counts. Ends at the end of the
// stream or at a read error. The descriptor is not closed.
void read_lines(int fd, const std::function<void(std::string_view line)>& on_line);

// The line as text: valid UTF-8 unchanged, otherwise each invalid sequence as U+FFFD, so that a garbled
// line is still kept and never ends a reader.
[[nodiscard]] std::string line_text(std::string_view bytes, bool* was_valid = nullptr);
