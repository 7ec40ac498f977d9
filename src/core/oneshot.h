#pragma once
// A one-shot channel: one side hands over a single value from any thread (typically a main-thread
// completion handler), the other waits for it with a limit. A value sent after the waiter gave up is
// dropped; a sender destroyed without sending closes the channel, so the waiter wakes at once.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

enum class OneShotOutcome { value, closed, timed_out };

template <class T>
class OneShot {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool closed = false;
    bool abandoned = false;  // the waiter gave up; later values are dropped
  };

 public:
  // The sending half. Copies share the one slot: the first `send` wins, later ones are ignored. When the
  // last copy is destroyed without a value, the channel closes.
  class Sender {
   public:
    // False when the value was dropped: already answered, or the waiter gave up.
    bool send(T value) const {
      std::lock_guard lock(shared_->mutex);
      if (shared_->value || shared_->closed || shared_->abandoned) return false;
      shared_->value.emplace(std::move(value));
      shared_->ready.notify_all();
      return true;
    }

   private:
    friend class OneShot;
    struct CloseOnDrop {
      explicit CloseOnDrop(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
      ~CloseOnDrop() {
        std::lock_guard lock(shared->mutex);
        if (!shared->value) shared->closed = true;
        shared->ready.notify_all();
      }
      std::shared_ptr<Shared> shared;
    };
    Sender(std::shared_ptr<Shared> shared, std::shared_ptr<CloseOnDrop> guard)
        : shared_(std::move(shared)), guard_(std::move(guard)) {}
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<CloseOnDrop> guard_;
  };

  struct Received {
    OneShotOutcome outcome;
    std::optional<T> value;  // set only for OneShotOutcome::value
  };

  OneShot() : shared_(std::make_shared<Shared>()) {}

  // Every sender of one channel shares its close-on-drop guard, whenever it was taken.
  [[nodiscard]] Sender sender() {
    auto guard = guard_.lock();
    if (!guard) {
      guard = std::make_shared<typename Sender::CloseOnDrop>(shared_);
      guard_ = guard;
    }
    return Sender(shared_, std::move(guard));
  }

  // Waits up to `limit` for the value. After a time-out the channel is abandoned: a late value is dropped.
  template <class Rep, class Period>
  [[nodiscard]] Received wait_for(std::chrono::duration<Rep, Period> limit) {
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait_for(lock, limit, [&] { return shared_->value.has_value() || shared_->closed; });
    if (shared_->value) return {OneShotOutcome::value, std::move(shared_->value)};
    if (shared_->closed) return {OneShotOutcome::closed, std::nullopt};
    shared_->abandoned = true;
    return {OneShotOutcome::timed_out, std::nullopt};
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::weak_ptr<typename Sender::CloseOnDrop> guard_;
};
