// The Codex line reader: a server's standard output, cut into lines by the pipe reader and handed one by
// one to the session's line handler. The server here swallows what the session writes back.
#include <unistd.h>

#include <thread>

#include "codex/line_reader.h"
#include "fuzz_support.h"
#include "platform/fake/fake_host.h"
#include "workmate/codex/stdout_reader.h"

namespace {

// Writes all of `bytes`, repeating partial writes; a failed write ends it (the reader then sees the end).
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

struct World {
  FuzzStaging staging;
  FakeHost host;
  SharedWorkmateSession session;

  World() {
    auto child = ChildProcess::spawn(ChildSpec{"sh", {"-c", "cat >/dev/null"}, std::nullopt, {}, true}).value();
    int input = child.take_stdin();
    WorkmateCodexLimits limits;
    limits.request_timeout = std::chrono::milliseconds(10);
    limits.tool_call_timeout = std::chrono::milliseconds(10);
    session = std::make_shared<WorkmateSession>("chat-fuzz", child, OwnedFd(input), staging.scratch(), limits);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  int fds[2];
  if (pipe(fds) != 0) return 0;
  // The writer runs beside the reader, as the server's output would; a pipe holds only 64 KiB.
  std::thread writer([fd = fds[1], data, size] {
    write_all(fd, std::string_view(reinterpret_cast<const char*>(data), size));
    close(fd);
  });
  {
    // Closed before the join: a reader that stops early (a line that is not UTF-8) ends the writer.
    codex::LineReader reader(OwnedFd(fds[0]), codex::BadUtf8::end);
    while (auto line = reader.next()) {
      fuzz_expect(line->text.find('\n') == std::string::npos, "a line holds no line feed");
      detail::handle_workmate_stdout_line(world.host, world.session, line->text);
    }
  }
  writer.join();
  (void)world.host.take_events();
  (void)world.host.take_calls();
  world.staging.check([](const std::filesystem::path&) { return false; });
  return 0;
}
