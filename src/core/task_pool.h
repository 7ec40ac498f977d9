#pragma once
// The async runtime: a worker pool for task commands and a blocking pool for file and git work.
// Every job runs under a top-level catch, so no exception reaches std::terminate.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

// Jobs go in lanes (a task command's lane is its name). A lane runs at most `threads` jobs at a time; the
// rest wait in order behind them. A job whose lane has room never waits for busy threads of other lanes:
// the pool then adds a thread, which leaves again once it has had nothing to do for `spare_idle`. So a
// flood of slow jobs of one lane holds up only later jobs of that lane.
class TaskPool {
 public:
  TaskPool(std::string name, unsigned threads, std::chrono::milliseconds spare_idle = std::chrono::seconds(10));
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // In the pool's one unnamed lane.
  void spawn(std::function<void()> job) { spawn({}, std::move(job)); }
  void spawn(std::string_view lane, std::function<void()> job);
  // Waits until every queued and running job has finished (tests and shutdown).
  void drain();
  [[nodiscard]] size_t thread_count();

 private:
  struct Lane {
    unsigned running = 0;  // jobs taken by a thread or ready to be
    std::deque<std::function<void()>> waiting;
  };
  struct Ready {
    std::string lane;
    std::function<void()> job;
  };
  void run(bool spare);
  // Wakes an idle thread for the newest ready job, or adds one when none is idle.
  void wake_or_add_locked(bool this_thread_takes_one);
  void add_thread_locked(bool spare);
  // A finished job: the next waiting job of its lane becomes ready.
  void finish_locked(const std::string& lane);
  void join_finished();

  std::string name_;
  const unsigned base_threads_;
  const std::chrono::milliseconds spare_idle_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  std::condition_variable idle_cv_;
  std::unordered_map<std::string, Lane> lanes_;
  std::deque<Ready> ready_;
  std::list<std::thread> threads_;
  std::vector<std::thread> finished_;  // spare threads that left, joined later
  unsigned idle_ = 0;
  unsigned busy_ = 0;
  bool stopping_ = false;
};

// The two shared pools, created on first use and kept for the process.
TaskPool& worker_pool();
TaskPool& blocking_pool();

// Reports an exception that reached the top of a thread, task or callback on standard error and to the
// hook (the crash-report client, once installed).
void report_uncaught(const std::string& where, std::exception_ptr error);
void set_uncaught_hook(std::function<void(const std::string& where, const std::string& message)> hook);
