/*
 * Runs callbacks on detached threads and tracks them in a count and a name multiset under one
 * mutex; each thread updates both as it ends and wakes the waiters when the count reaches zero.
 */
#include "codex/thread_counter.h"

#include <thread>

namespace codex {

void ThreadCounter::spawn(std::string name, std::function<void()> body) {
  {
    std::lock_guard held(mutex_);
    ++live_;
    names_.insert(name);
  }
  std::thread([self = shared_from_this(), name = std::move(name), body = std::move(body)]() mutable {
    try {
      body();
    } catch (...) {
      if (self->report_) self->report_(name, std::current_exception());
    }
    // Destroyed before the lock is taken, so a captured object's destructor may itself use the
    // counter.
    body = nullptr;
    std::lock_guard held(self->mutex_);
    // Erasing by iterator removes one entry; erasing by value would drop every running thread of
    // the same name.
    self->names_.erase(self->names_.find(name));
    if (--self->live_ == 0) self->idle_.notify_all();
  }).detach();
}

bool ThreadCounter::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock held(mutex_);
  return idle_.wait_for(held, limit, [this] { return live_ == 0; });
}

std::vector<std::string> ThreadCounter::live_names() {
  std::lock_guard held(mutex_);
  return {names_.begin(), names_.end()};
}

size_t ThreadCounter::live() {
  std::lock_guard held(mutex_);
  return live_;
}

}  // namespace codex
