/*
 * Cuts a stream into lines from one buffer: `next` looks for a line feed in the unread bytes,
 * reads more when there is none, and passes the cut line to `finish`, which checks its encoding. A
 * returned line points into `buffer_` or `replaced_`, which later calls overwrite.
 */
#include "codex/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/utf8.h"
#include "core/text_decoding.h"

namespace codex {

namespace {

constexpr size_t read_size = 8192;

}  // namespace

std::optional<Line> LineReader::finish(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  if (is_utf8(bytes)) return Line{bytes, true};
  if (bad_utf8_ == BadUtf8::end) {
    ended_ = true;
    return std::nullopt;
  }
  replaced_ = decode_utf8_replacing(bytes);
  return Line{replaced_, false};
}

std::optional<Line> LineReader::next() {
  while (!ended_) {
    if (const void* found = std::memchr(buffer_.data() + scanned_, '\n', buffer_.size() - scanned_)) {
      size_t end = static_cast<size_t>(static_cast<const char*>(found) - buffer_.data());
      std::string_view line(buffer_.data() + start_, end - start_);
      start_ = scanned_ = end + 1;
      return finish(line);
    }
    // All bytes held so far have been searched, so the next search covers only new ones and a long
    // line isn't rescanned after every read.
    scanned_ = buffer_.size();
    // Keep the unread part at the front once the read part outweighs it.
    if (start_ > 0 && start_ >= buffer_.size() - start_) {
      buffer_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
    }
    size_t filled = buffer_.size();
    buffer_.resize(filled + read_size);
    ssize_t n;
    do {
      n = ::read(fd_.fd, buffer_.data() + filled, read_size);
    } while (n < 0 && errno == EINTR);
    buffer_.resize(filled + static_cast<size_t>(n > 0 ? n : 0));
    if (n > 0) continue;
    ended_ = true;
    // A read error discards an unfinished last line, while a normal end of the stream still
    // delivers it.
    if (n < 0 || start_ == buffer_.size()) break;
    std::string_view last(buffer_.data() + start_, buffer_.size() - start_);
    start_ = scanned_ = buffer_.size();
    ended_ = false;
    auto line = finish(last);
    ended_ = true;
    return line;
  }
  return std::nullopt;
}

void read_lines(OwnedFd fd, BadUtf8 bad_utf8, const std::function<void(const Line&)>& on_line) {
  LineReader reader(std::move(fd), bad_utf8);
  while (auto line = reader.next()) on_line(*line);
}

}  // namespace codex
