#pragma once
// A call that must run on the main thread (windows, web views), made from a task and waited for over a
// one-shot channel. Never call it from the main thread: the wait would keep the call from running.
#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/oneshot.h"
#include "platform/host.h"

inline constexpr const char* main_thread_unavailable_text = "The main thread did not take the call in time";

// Runs `fn` on the main thread and answers its value, or none when it did not run within `limit`. `fn`
// must own what it uses: after a time-out it may still run, later.
template <class F>
[[nodiscard]] std::optional<std::invoke_result_t<F&>> call_on_main(Host& host, F fn, std::chrono::milliseconds limit) {
  using T = std::invoke_result_t<F&>;
  OneShot<T> channel;
  host.post_to_main([fn = std::move(fn), sender = channel.sender()]() mutable { sender.send(fn()); });
  auto received = channel.wait_for(limit);
  if (received.outcome != OneShotOutcome::value) return std::nullopt;
  return std::move(received.value);
}
