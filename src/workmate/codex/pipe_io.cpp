/*
 * Cuts a pipe's byte stream into lines and writes whole buffers to a pipe, retrying calls that a
 * signal interrupts. Bytes read but not yet handed out wait in the reader, so one read may serve
 * several lines and a long line may take several reads.
 */
#include "workmate/codex/pipe_io.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "core/unicode_text.h"
#include "storage/code_points.h"

namespace {

constexpr size_t read_buffer_size = 8192;

// Blocks SIGPIPE on this thread for its lifetime and swallows one raised meanwhile, so a write to a pipe
// whose reader is gone fails with EPIPE instead of ending the program.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending before the block is not ours, so the destructor must leave it for its
    // owner.
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_) == 0;
  }
  ~SigpipeBlock() {
    if (!blocked_) return;
    if (raised_ && !already_pending_) {
      // A zero timeout takes the pending signal without waiting. This has to come before the old
      // mask is restored, or the signal would be delivered then.
      timespec none{0, 0};
      while (sigtimedwait(&pipe_only_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  void note_raised() { raised_ = true; }

 private:
  sigset_t pipe_only_{};
  sigset_t previous_{};
  bool already_pending_ = false;
  bool blocked_ = false;
  bool raised_ = false;
};

}  // namespace

PipeLineReader::~PipeLineReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> PipeLineReader::next_line() {
  while (!ended_) {
    if (size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Leaving the loop also drops the lines still buffered behind the bad one.
      if (!is_well_formed_utf8(line)) break;
      return line;
    }
    char buffer[read_buffer_size];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      // An unfinished last line is returned at the end of the stream but discarded after a read
      // error.
      if (n < 0 || pending_.empty()) break;
      std::string line = std::move(pending_);
      pending_.clear();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!is_well_formed_utf8(line)) break;
      return line;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
  ended_ = true;
  pending_.clear();
  return std::nullopt;
}

Status write_whole(int fd, std::string_view bytes) {
  SigpipeBlock block;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) block.note_raised();
    if (n < 0) return fail(os_error_text(errno));
    // Without this, a write that accepts nothing would repeat forever.
    if (n == 0) return fail(os_error_text(EIO));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}
