#pragma once
// Lines from a Codex App Server's output stream: read through an 8192-byte buffer, a line ends at a line
// feed, which is dropped with a carriage return right before it; a last line without a line feed counts.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/owned_fd.h"

namespace codex {

// What a line that is not valid UTF-8 does.
enum class BadUtf8 {
  end,      // the stream ends there, as at a read error
  replace,  // the line is kept with U+FFFD in place of each invalid sequence
};

struct Line {
  std::string_view text;    // valid until the next call of the reader
  bool valid_utf8 = true;   // false: `text` holds the replaced form
};

class LineReader {
 public:
  LineReader(OwnedFd fd, BadUtf8 bad_utf8) : fd_(std::move(fd)), bad_utf8_(bad_utf8) {}

  // The next line; none at the end of the stream or a read error, after which the reader stays ended.
  [[nodiscard]] std::optional<Line> next();

 private:
  std::optional<Line> finish(std::string_view bytes);

  OwnedFd fd_;
  BadUtf8 bad_utf8_;
  std::string buffer_;
  size_t start_ = 0;  // the unread part of `buffer_` begins here
  size_t scanned_ = 0;  // no line feed in [start_, scanned_)
  std::string replaced_;
  bool ended_ = false;
};

// Every line of `fd` to `on_line` until the end of the stream (or, with BadUtf8::end, a bad line).
void read_lines(OwnedFd fd, BadUtf8 bad_utf8, const std::function<void(const Line& line)>& on_line);

}  // namespace codex
