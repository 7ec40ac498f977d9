#include "core/task_pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

TaskPool::TaskPool(std::string name, unsigned threads) : name_(std::move(name)) {
  threads = std::max(1u, threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> held(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::spawn(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void TaskPool::drain() {
  std::unique_lock<std::mutex> held(mutex_);
  idle_.wait(held, [this] { return queue_.empty() && busy_ == 0; });
}

void TaskPool::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> held(mutex_);
      ready_.wait(held, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    try {
      job();
    } catch (...) {
      report_uncaught(name_, std::current_exception());
    }
    {
      std::lock_guard<std::mutex> held(mutex_);
      --busy_;
      if (queue_.empty() && busy_ == 0) idle_.notify_all();
    }
  }
}

TaskPool& worker_pool() {
  static TaskPool* pool = new TaskPool("worker", std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

TaskPool& blocking_pool() {
  static TaskPool* pool = new TaskPool("blocking", 16);
  return *pool;
}

namespace {
std::mutex hook_mutex;
std::function<void(const std::string&, const std::string&)> uncaught_hook;
}  // namespace

void set_uncaught_hook(std::function<void(const std::string&, const std::string&)> hook) {
  std::lock_guard<std::mutex> held(hook_mutex);
  uncaught_hook = std::move(hook);
}

void report_uncaught(const std::string& where, std::exception_ptr error) {
  std::string message = "unknown failure";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& ex) {
    message = ex.what();
  } catch (...) {
  }
  fmt::print(stderr, "[panic] {}: {}\n", where, message);
  std::function<void(const std::string&, const std::string&)> hook;
  {
    std::lock_guard<std::mutex> held(hook_mutex);
    hook = uncaught_hook;
  }
  if (hook) hook(where, message);
}
