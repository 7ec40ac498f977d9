#include "codex/line_writer.h"

#include <limits.h>
#include <poll.h>
#include <sys/uio.h>

#include <cerrno>
#include <string>

#include "core/unicode_text.h"

namespace codex {

namespace {

// Writes what is left of the line from byte `done` (the line feed counts as byte `text.size()`). A full
// non-blocking descriptor is waited on until it takes more.
Status write_rest(int fd, std::string_view text, size_t done, const WriteTexts& texts) {
  static const char newline = '\n';
  while (done < text.size() + 1) {
    iovec parts[2];
    int count = 0;
    if (done < text.size()) parts[count++] = {const_cast<char*>(text.data() + done), text.size() - done};
    parts[count++] = {const_cast<char*>(&newline), 1};
    ssize_t n = ::writev(fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      (void)::poll(&writable, 1, -1);
      continue;
    }
    int code = n < 0 ? errno : n == 0 ? EIO : 0;
    if (code) return fail(std::string(done < text.size() ? texts.line_failed : texts.terminator_failed) + os_error_text(code));
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Status write_line(int fd, std::string_view text, const WriteTexts& texts) {
  return write_rest(fd, text, 0, texts);
}

Result<bool> write_line_now(int fd, std::string_view text, const WriteTexts& texts) {
  if (text.size() + 1 > PIPE_BUF) return false;
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>("\n"), 1}};
  ssize_t n;
  do {
    n = ::writev(fd, parts, 2);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  // Anything else (a failure, or part of the line taken by a descriptor that is not a pipe) goes on as
  // `write_line` would.
  TRY(write_rest(fd, text, n < 0 ? 0 : static_cast<size_t>(n), texts));
  return true;
}

}  // namespace codex
