#include "workbench/runtime/rpc_pipe.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "core/unicode_text.h"

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd >= 0) ::close(fd);
}

std::string compact_json(const SortedJson& value) {
  return value.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

void ignore_broken_pipe_signal() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

namespace {

// Writes every byte, repeating partial writes; the errno of a failure, 0 on success.
int write_all(int fd, std::string_view bytes) {
  if (fd < 0) return EBADF;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

Status write_runner_line(Guarded<OwnedFd>& stdin_writer, const SortedJson& message) {
  ignore_broken_pipe_signal();
  std::string text = compact_json(message);
  auto held = TRY(stdin_writer.lock());
  if (int code = write_all(held->fd, text)) return fail("Failed to write runner input: " + os_error_text(code));
  if (int code = write_all(held->fd, "\n"))
    return fail("Failed to write runner input newline: " + os_error_text(code));
  return {};
}

Result<std::string> next_workbench_request_id(Guarded<uint64_t>& request_counter) {
  auto held = TRY(request_counter.lock());
  return fmt::format("elvora-{}", (*held)++);
}

bool resolve_rpc_reply(Guarded<PendingReplies>& pending, const SortedJson& message) {
  if (!message.is_object() || !message.contains("id")) return false;
  const SortedJson& id = message.at("id");
  std::string key = id.is_string() ? id.get<std::string>() : compact_json(id);
  auto held = pending.lock();
  if (!held) return false;
  auto found = (*held)->waiting.find(key);
  if (found == (*held)->waiting.end()) return false;
  found->second.send(message);
  (*held)->waiting.erase(found);
  return true;
}

void close_pending_replies(Guarded<PendingReplies>& pending) {
  auto held = pending.lock();
  if (!held) return;
  (*held)->closed = true;
  (*held)->waiting.clear();  // the dropped senders wake their waiters
}

Result<SortedJson> workbench_rpc_request(const RpcPipe& pipe, std::string_view method, const SortedJson& params,
                                         std::chrono::milliseconds timeout) {
  std::string id = TRY(next_workbench_request_id(*pipe.request_counter));
  const std::string timed_out = fmt::format("Timed out waiting for Codex App Server response: {}", method);
  OneShot<SortedJson> reply;
  {
    auto held = TRY(pipe.pending_replies->lock());
    if (held->closed) return fail(timed_out);
    held->waiting.insert_or_assign(id, reply.sender());
  }
  auto forget = [&]() -> Status {
    auto held = TRY(pipe.pending_replies->lock());
    held->waiting.erase(id);
    return {};
  };
  SortedJson request = {{"id", id}, {"method", std::string(method)}, {"params", params}};
  if (auto written = write_runner_line(*pipe.stdin_writer, request); !written) {
    TRY(forget());
    return fail(written.error());
  }
  auto received = reply.wait_for(timeout);
  if (received.outcome != OneShotOutcome::value) {
    TRY(forget());
    return fail(timed_out);
  }
  const SortedJson& message = *received.value;
  if (message.contains("error")) return fail("Codex App Server error: " + compact_json(message.at("error")));
  if (!message.contains("result")) return SortedJson(nullptr);
  return message.at("result");
}

Status workbench_initialize(const RpcPipe& pipe, std::chrono::milliseconds timeout) {
  SortedJson params = {
      {"capabilities", {{"experimentalApi", true}}},
      {"clientInfo", {{"name", "Elvora Workbench"}, {"title", "Elvora Workbench"}, {"version", "1.0.0"}}}};
  TRY(workbench_rpc_request(pipe, "initialize", params, timeout));
  return {};
}
