/*
 * Splits a descriptor's byte stream into lines for a callback and turns raw line bytes into valid
 * text.
 */
#include "workbench/runtime/line_reader.h"

#include <unistd.h>

#include <cerrno>

#include "core/text_decoding.h"

void read_lines(int fd, const std::function<void(std::string_view)>& on_line) {
  char buffer[8192];
  std::string pending;
  auto emit = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    on_line(line);
  };
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<size_t>(n));
    // A line split over reads is joined in pending: "ab" followed by "c\nd" emits "abc" and keeps
    // "d".
    for (size_t newline; (newline = chunk.find('\n')) != std::string_view::npos;) {
      if (pending.empty()) {
        emit(chunk.substr(0, newline));
      } else {
        pending.append(chunk.substr(0, newline));
        emit(pending);
        pending.clear();
      }
      chunk.remove_prefix(newline + 1);
    }
    pending.append(chunk);
  }
  if (!pending.empty()) emit(pending);
}

// Decoding leaves valid UTF-8 as it is, so equality with the input shows that nothing was
// replaced.
std::string line_text(std::string_view bytes, bool* was_valid) {
  std::string decoded = decode_utf8_replacing(bytes);
  if (was_valid) *was_valid = decoded == bytes;
  return decoded;
}
