#pragma once
// JSON-RPC over a Codex App Server's pipes: one compact JSON object per line. A request is
// {"id": "elvora-N", "method", "params"}; its reply is matched by id and handed to the waiting thread on a
// one-shot channel. Workbench servers and the short-lived account servers share this machinery, which is
// the Codex client's own with the Workbench's texts.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/owned_fd.h"
#include "codex/reply_table.h"
#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"

using PendingReplies = codex::ReplyWaiters<SortedJson>;

// The three parts a request needs. Copies share them.
struct RpcPipe {
  std::shared_ptr<Guarded<OwnedFd>> stdin_writer = std::make_shared<Guarded<OwnedFd>>();
  std::shared_ptr<Guarded<PendingReplies>> pending_replies = std::make_shared<Guarded<PendingReplies>>();
  std::shared_ptr<Guarded<uint64_t>> request_counter = std::make_shared<Guarded<uint64_t>>(1);
};

// Compact JSON text that never throws (invalid UTF-8 becomes U+FFFD); members of a SortedJson stand in
// ascending byte order.
[[nodiscard]] std::string compact_json(const SortedJson& value);

// Writes the message and "\n" while holding the writer lock: "Failed to write runner input: {}" or
// "Failed to write runner input newline: {}".
[[nodiscard]] Status write_runner_line(Guarded<OwnedFd>& stdin_writer, const SortedJson& message);
// "elvora-" and the counter's value; the counter then moves on by one.
[[nodiscard]] Result<std::string> next_workbench_request_id(Guarded<uint64_t>& request_counter);
// Hands a reply to its waiter; true when the message was the reply of a waiting request.
[[nodiscard]] bool resolve_rpc_reply(Guarded<PendingReplies>& pending, const SortedJson& message);
// The server's output has ended: every waiting request wakes now, and later ones fail at once.
void close_pending_replies(Guarded<PendingReplies>& pending);

// The text of a request that no reply can answer any more: the server's output ended before or while
// it waited.
[[nodiscard]] std::string workbench_request_timed_out_text(std::string_view method);

// Writes the request and waits at most `timeout` for its reply: the reply's "result" (null when it has
// none), "Codex App Server error: {}" with the compact JSON of its "error" member, or "Timed out waiting
// for Codex App Server response: {}" with the method (also when the server's output ends first). Never
// call it on the thread that reads the replies.
[[nodiscard]] Result<SortedJson> workbench_rpc_request(const RpcPipe& pipe, std::string_view method,
                                                       const SortedJson& params,
                                                       std::chrono::milliseconds timeout);
// "initialize" with the Workbench's client description; the result is not read.
[[nodiscard]] Status workbench_initialize(const RpcPipe& pipe, std::chrono::milliseconds timeout);
