#pragma once
// A part of the application state behind its own mutex. A failure (an exception) that unwinds while the
// part is held marks it unusable: every later lock fails with `poisoned_lock_text`.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "core/result.h"

inline constexpr const char* poisoned_lock_text = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    // Marks the part unusable on purpose, for a failure that did not throw.
    void poison() { owner_->poisoned_ = true; }
    // Releases the part while waiting on `changed` until `ready()` holds, and holds it again.
    template <class Pred>
    void wait(std::condition_variable& changed, Pred ready) {
      changed.wait(lock_, [&] { return ready(owner_->value_); });
    }
    // The same, giving up at `deadline`; false when `ready()` still does not hold.
    template <class Clock, class Duration, class Pred>
    bool wait_until(std::condition_variable& changed, std::chrono::time_point<Clock, Duration> deadline, Pred ready) {
      return changed.wait_until(lock_, deadline, [&] { return ready(owner_->value_); });
    }

   private:
    friend class Guarded;
    Lock(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Result<Lock> lock() {
    std::unique_lock<std::mutex> held(mutex_);
    if (poisoned_) return fail(poisoned_lock_text);
    return Lock(this, std::move(held));
  }

  // The part, unless another thread holds it now (or it is unusable).
  [[nodiscard]] std::optional<Lock> try_lock() {
    std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
    if (!held.owns_lock() || poisoned_) return std::nullopt;
    return Lock(this, std::move(held));
  }

  // Runs `fn` with the value held; an exception from `fn` poisons the part and propagates.
  template <class F>
  auto with(F&& fn) -> Result<std::invoke_result_t<F, T&>> {
    auto held = TRY(lock());
    if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
      fn(*held);
      return {};
    } else {
      return fn(*held);
    }
  }

  [[nodiscard]] bool is_poisoned() {
    std::lock_guard<std::mutex> held(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};
