#pragma once
// The async runtime: a worker pool for task commands and a blocking pool for file and git work.
// Every job runs under a top-level catch, so no exception reaches std::terminate.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TaskPool {
 public:
  TaskPool(std::string name, unsigned threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> job);
  // Waits until every queued and running job has finished (tests and shutdown).
  void drain();

 private:
  void run();
  std::string name_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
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
