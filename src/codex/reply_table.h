#pragma once
// JSON-RPC requests to a Codex App Server: the table of requests waiting for their reply, keyed by the id
// text, and the request with its time limit. Workmate and the Workbench use it with their own JSON type
// (member order kept or sorted) and their own texts.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/guarded.h"
#include "core/oneshot.h"
#include "core/result.h"

namespace codex {

// A string id gives its own characters, any other value its compact JSON ("12").
template <class J>
[[nodiscard]] std::string id_text(const J& id) {
  if (id.is_string()) return id.template get<std::string>();
  return id.dump(-1, ' ', false, J::error_handler_t::replace);
}

template <class J>
[[nodiscard]] std::string compact_text(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

// Requests waiting for their reply. Once the server's output has ended the table is closed: the waiting
// requests are woken and new ones fail at once.
template <class J>
struct ReplyWaiters {
  std::map<std::string, typename OneShot<J>::Sender, std::less<>> waiting;
  bool closed = false;
};

template <class J>
using ReplyTable = Guarded<ReplyWaiters<J>>;

// Hands `message` to the request waiting under `id`; false when none waits (or the table cannot be locked).
template <class J>
bool deliver_reply(ReplyTable<J>& table, std::string_view id, const J& message) {
  std::optional<typename OneShot<J>::Sender> waiting;
  {
    auto held = table.lock();
    if (!held) return false;
    auto found = (*held)->waiting.find(id);
    if (found == (*held)->waiting.end()) return false;
    waiting.emplace(std::move(found->second));
    (*held)->waiting.erase(found);
  }
  (void)waiting->send(message);
  return true;
}

// Closes the table; the dropped senders wake their waiters after the lock is released.
template <class J>
void close_replies(ReplyTable<J>& table) {
  decltype(ReplyWaiters<J>::waiting) dropped;
  if (auto held = table.lock()) {
    (*held)->closed = true;
    dropped.swap((*held)->waiting);
  }
}

// The texts of a request's failures.
struct RequestTexts {
  std::string timed_out;     // no reply within the limit
  std::string stopped;       // the table is or becomes closed
  std::string error_prefix;  // before the compact JSON of an error reply's "error" member
};

// Registers a waiter under `id`, writes the request with `write`, waits at most `limit`: the reply's
// "result" (null when it has none), or the error prefix and the compact JSON of its "error" member (null
// included). A failed write gives the write's error. Never call it on the thread that reads the replies.
template <class J>
Result<J> request(ReplyTable<J>& table, const std::string& id, const std::function<Status()>& write,
                  std::chrono::milliseconds limit, const RequestTexts& texts) {
  OneShot<J> reply;
  {
    auto held = TRY(table.lock());
    if (held->closed) return fail(texts.stopped);
    held->waiting.insert_or_assign(id, reply.sender());
  }
  auto forget = [&] {
    if (auto held = table.lock()) (*held)->waiting.erase(id);
  };
  if (auto written = write(); !written) {
    forget();
    return fail(written.error());
  }
  auto received = reply.wait_for(limit);
  if (received.outcome == OneShotOutcome::timed_out) {
    forget();
    return fail(texts.timed_out);
  }
  if (received.outcome == OneShotOutcome::closed) return fail(texts.stopped);
  const J& answer = *received.value;
  if (answer.is_object()) {
    if (auto error = answer.find("error"); error != answer.end()) return fail(texts.error_prefix + compact_text(*error));
    if (auto result = answer.find("result"); result != answer.end()) return *result;
  }
  return J(nullptr);
}

}  // namespace codex
