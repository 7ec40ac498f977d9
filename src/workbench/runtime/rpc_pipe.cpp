/*
 * Builds request ids and lines, writes them to the server's stdin and matches replies to the
 * threads waiting for them. `workbench_rpc_request` runs on the asking thread, while
 * `resolve_rpc_reply` has to be called from another one, which reads the server's output. Both
 * meet in the pending reply table; the writer and the id counter have locks of their own.
 */
#include "workbench/runtime/rpc_pipe.h"


#include <cerrno>

#include <fmt/format.h>

#include "codex/line_writer.h"
#include "codex/protocol.h"
#include "core/unicode_text.h"

std::string compact_json(const SortedJson& value) { return codex::compact_text(value); }

Status write_runner_line(Guarded<OwnedFd>& stdin_writer, const SortedJson& message) {
  // The text is made before the lock is taken, so other writers wait only for the write itself.
  std::string text = compact_json(message);
  auto held = TRY(stdin_writer.lock());
  // A negative descriptor means no open stdin, reported like a write to a closed one.
  if (held->fd < 0) return fail("Failed to write runner input: " + os_error_text(EBADF));
  return codex::write_line(held->fd, text, {"Failed to write runner input: ", "Failed to write runner input newline: "});
}

Result<std::string> next_workbench_request_id(Guarded<uint64_t>& request_counter) {
  auto held = TRY(request_counter.lock());
  return fmt::format("elvora-{}", (*held)++);
}

bool resolve_rpc_reply(Guarded<PendingReplies>& pending, const SortedJson& message) {
  const SortedJson* id = codex::member(message, "id");
  // A message without an "id", such as a notification, gives false and is left to the caller.
  return id && codex::deliver_reply(pending, codex::id_text(*id), message);
}

void close_pending_replies(Guarded<PendingReplies>& pending) { codex::close_replies(pending); }

std::string workbench_request_timed_out_text(std::string_view method) {
  return fmt::format("Timed out waiting for Codex App Server response: {}", method);
}

Result<SortedJson> workbench_rpc_request(const RpcPipe& pipe, std::string_view method, const SortedJson& params,
                                         std::chrono::milliseconds timeout) {
  // The number is used up even if the write fails, so no two requests on one counter share an id.
  std::string id = TRY(next_workbench_request_id(*pipe.request_counter));
  std::string timed_out = workbench_request_timed_out_text(method);
  codex::RequestTexts texts{timed_out, timed_out, codex::server_error_prefix};
  return codex::request<SortedJson>(
      *pipe.pending_replies, id,
      [&] {
        return write_runner_line(*pipe.stdin_writer, {{"id", id}, {"method", std::string(method)}, {"params", params}});
      },
      timeout, texts);
}

Status workbench_initialize(const RpcPipe& pipe, std::chrono::milliseconds timeout) {
  SortedJson params = {
      {"capabilities", {{"experimentalApi", true}}},
      {"clientInfo", {{"name", "Elvora Workbench"}, {"title", "Elvora Workbench"}, {"version", "1.0.0"}}}};
  TRY(workbench_rpc_request(pipe, codex::method::initialize, params, timeout));
  return {};
}
