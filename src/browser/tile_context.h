#pragma once
// What the browser-tile commands and handlers work with: the host, the program's per-tile records and the
// limits of every wait (injectable, so tests run fast).
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

#include "browser/navigation_policy.h"
#include "core/guarded.h"
#include "core/oneshot.h"
#include "platform/host.h"

struct TileLimits {
  std::chrono::milliseconds script{10000};     // scripts with a result, DevTools calls, captures
  std::chrono::milliseconds pdf{30000};
  std::chrono::milliseconds host_step{30000};  // creating, closing, clearing data
  std::chrono::milliseconds unlimited{std::chrono::hours(24 * 365)};
};

struct BrowserContext {
  Host& host;
  Guarded<std::unordered_map<std::string, bool>>& allow_local;
  // The site permissions of each live tile's profile, by label.
  Guarded<std::unordered_map<std::string, std::shared_ptr<host::SitePermissions>>>& permissions;
  NavigationCheck check = system_navigation_check();
  TileLimits limits;
};

// The label's stored flag, or `fallback` when it has none or the record is unusable.
[[nodiscard]] bool stored_allow_local(BrowserContext& context, const std::string& label, bool fallback);

// Waits for one answer: its value, `closed_text` when the sender went unanswered, `timeout_text` after `limit`.
template <class T>
[[nodiscard]] Result<T> await_answer(OneShot<T>& channel, std::chrono::milliseconds limit, std::string_view timeout_text,
                                     std::string_view closed_text) {
  auto received = channel.wait_for(limit);
  if (received.outcome == OneShotOutcome::timed_out) return fail(std::string(timeout_text));
  if (received.outcome == OneShotOutcome::closed) return fail(std::string(closed_text));
  return std::move(*received.value);
}

// A callback that hands its one argument to the channel.
template <class T>
[[nodiscard]] std::function<void(T)> answer_into(OneShot<T>& channel) {
  return [sender = channel.sender()](T value) { sender.send(std::move(value)); };
}
