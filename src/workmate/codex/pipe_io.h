#pragma once
// Line-oriented reading and whole writes on the pipes of a Codex App Server child.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

// Reads lines from a file descriptor it owns (closed with the reader) through an 8192-byte buffer. A line
// ends at a line feed; the line feed and a carriage return before it are dropped.
class PipeLineReader {
 public:
  explicit PipeLineReader(int fd) : fd_(fd) {}
  ~PipeLineReader();
  PipeLineReader(const PipeLineReader&) = delete;
  PipeLineReader& operator=(const PipeLineReader&) = delete;

  // The next line, or none at the end of the stream, at a read error or at a line that is not UTF-8;
  // after none the reader stays at its end. A last line without a line feed still counts.
  [[nodiscard]] std::optional<std::string> next_line();

 private:
  int fd_;
  std::string pending_;
  bool ended_ = false;
};

// Writes every byte, repeating partial writes; a closed reader end is an error (EPIPE), never a signal.
// The error is the system's text with its code.
[[nodiscard]] Status write_whole(int fd, std::string_view bytes);
