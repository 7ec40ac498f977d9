#include "codex/line_writer.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <time.h>

#include <cerrno>
#include <string>

#include "core/unicode_text.h"

namespace codex {

namespace {

// Set on threads that keep SIGPIPE blocked for good (`keep_sigpipe_blocked`).
thread_local bool sigpipe_kept_blocked = false;

// Blocks SIGPIPE on this thread for its lifetime and swallows one raised meanwhile, so a write to a pipe
// whose reader is gone fails with EPIPE instead of ending the program. On a thread that keeps it blocked
// only the swallowing is left: the three signal calls around each write cost more than the write.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    if (sigpipe_kept_blocked) return;
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_) == 0;
  }
  ~SigpipeBlock() {
    if (sigpipe_kept_blocked) {
      if (raised_) swallow();
      return;
    }
    if (!blocked_) return;
    if (raised_ && !already_pending_) swallow();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  void note_raised() { raised_ = true; }

 private:
  void swallow() {
    timespec none{0, 0};
    while (sigtimedwait(&pipe_only_, nullptr, &none) < 0 && errno == EINTR) {
    }
  }

  sigset_t pipe_only_{};
  sigset_t previous_{};
  bool already_pending_ = false;
  bool blocked_ = false;
  bool raised_ = false;
};

}  // namespace

void keep_sigpipe_blocked() {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr) == 0) sigpipe_kept_blocked = true;
}

namespace {

// Writes what is left of the line from byte `done` (the line feed counts as byte `text.size()`). A full
// non-blocking descriptor is waited on until it takes more.
Status write_rest(int fd, std::string_view text, size_t done, const WriteTexts& texts, SigpipeBlock& block) {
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
    if (code == EPIPE) block.note_raised();
    if (code) return fail(std::string(done < text.size() ? texts.line_failed : texts.terminator_failed) + os_error_text(code));
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Status write_line(int fd, std::string_view text, const WriteTexts& texts) {
  SigpipeBlock block;
  return write_rest(fd, text, 0, texts, block);
}

Result<bool> write_line_now(int fd, std::string_view text, const WriteTexts& texts) {
  if (text.size() + 1 > PIPE_BUF) return false;
  SigpipeBlock block;
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>("\n"), 1}};
  ssize_t n;
  do {
    n = ::writev(fd, parts, 2);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  // Anything else (a failure, or part of the line taken by a descriptor that is not a pipe) goes on as
  // `write_line` would.
  TRY(write_rest(fd, text, n < 0 ? 0 : static_cast<size_t>(n), texts, block));
  return true;
}

}  // namespace codex
