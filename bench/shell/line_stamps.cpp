// Copies its input to the file it is given, each line after the monotonic clock's reading (ns) when it was
// read: "<ns> <line>". The ping benchmark reads the program's log through it, so that a line is stamped by
// a reader that does nothing but wait for it; the file, read after each round, wakes nobody meanwhile.
//   line_stamps FILE
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

namespace {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string stamp_now() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + ' ';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int out = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return 1;
  std::string pending;
  std::string lines;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // An unfinished last line goes out as it is.
    if (n <= 0) return pending.empty() || write_all(out, stamp_now() + pending + "\n") ? 0 : 1;
    const std::string stamp = stamp_now();
    pending.append(chunk, static_cast<size_t>(n));
    lines.clear();
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      lines.append(stamp).append(pending, start, end - start + 1);
    pending.erase(0, start);
    if (!write_all(out, lines)) return 1;
  }
}
