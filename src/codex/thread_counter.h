#pragma once
// The background threads of a Codex client are detached; the counter knows how many still run, so tests
// and benchmarks can wait for their end, and reports an exception that escapes one.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace codex {

class ThreadCounter : public std::enable_shared_from_this<ThreadCounter> {
 public:
  using Report = std::function<void(const std::string& name, std::exception_ptr error)>;
  explicit ThreadCounter(Report report) : report_(std::move(report)) {}

  // Starts `body` on a detached thread; what it holds is let go before the thread counts as ended. The
  // counter must be owned by a shared pointer.
  void spawn(std::string name, std::function<void()> body);
  // Waits until every thread started here has ended; false when the limit passed first.
  bool wait_idle(std::chrono::milliseconds limit);
  [[nodiscard]] size_t live();
  // The names of the threads still running, for diagnostics.
  [[nodiscard]] std::vector<std::string> live_names();

 private:
  Report report_;
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t live_ = 0;
  std::multiset<std::string> names_;
};

}  // namespace codex
