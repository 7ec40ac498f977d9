/*
 * Runs jobs on a base set of threads and adds spare ones when ready jobs outnumber the threads
 * free to take them. A job passes from spawn into the ready queue, or first into its lane's
 * waiting queue when the lane is full; run takes it, and finish_locked then moves up the lane's
 * next job. One mutex guards the queues, counts and thread lists, and is released while a job
 * runs. Methods ending in _locked need it held.
 */
#include "core/task_pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <system_error>

TaskPool::TaskPool(std::string name, unsigned threads, std::chrono::milliseconds spare_idle)
    : name_(std::move(name)), base_threads_(std::max(1u, threads)), spare_idle_(spare_idle) {
  std::lock_guard<std::mutex> held(mutex_);
  for (unsigned i = 0; i < base_threads_; ++i) add_thread_locked(false);
}

// Jobs already accepted, those waiting in lanes included, still run before the threads leave. The
// joins come after the lock is released, because the threads need it to finish.
TaskPool::~TaskPool() {
  std::list<std::thread> running;
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> held(mutex_);
    stopping_ = true;
    running.swap(threads_);
    finished.swap(finished_);
  }
  ready_cv_.notify_all();
  for (auto& t : running) t.join();
  for (auto& t : finished) t.join();
}

void TaskPool::spawn(std::string_view lane, std::function<void()> job) {
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> held(mutex_);
    finished.swap(finished_);
    Lane& queue = lanes_[std::string(lane)];
    // The count covers jobs in the ready queue as well as those running: with 4 base threads, a
    // lane's fifth unfinished job waits here.
    if (queue.running >= base_threads_) {
      queue.waiting.push_back(std::move(job));
    } else {
      ++queue.running;
      ready_.push_back({std::string(lane), std::move(job)});
      wake_or_add_locked(false);
    }
  }
  for (auto& t : finished) t.join();
}

void TaskPool::drain() {
  std::unique_lock<std::mutex> held(mutex_);
  // Lanes need no check: finish_locked readies a waiting job under the same lock that lowered the
  // busy count.
  idle_cv_.wait(held, [this] { return ready_.empty() && busy_ == 0; });
}

size_t TaskPool::thread_count() {
  std::lock_guard<std::mutex> held(mutex_);
  return threads_.size();
}

void TaskPool::wake_or_add_locked(bool this_thread_takes_one) {
  // A notified thread counts as idle until it holds the lock again, and its job stays in the queue
  // until then, so the two sizes compare fairly: 2 ready jobs and 1 idle thread call for another
  // thread.
  const size_t takers = idle_ + (this_thread_takes_one ? 1 : 0);
  if (ready_.size() > takers && !stopping_) {
    try {
      add_thread_locked(true);
      return;
    } catch (const std::system_error&) {
      // No thread to be had: the job waits for one of the busy ones.
    }
  }
  ready_cv_.notify_one();
}

void TaskPool::add_thread_locked(bool spare) {
  threads_.emplace_back([this, spare] { run(spare); });
}

void TaskPool::finish_locked(const std::string& lane) {
  auto it = lanes_.find(lane);
  if (it == lanes_.end()) return;
  Lane& queue = it->second;
  if (!queue.waiting.empty()) {
    // The finished job's place passes straight to the next one, so the running count stays as it
    // is.
    ready_.push_back({lane, std::move(queue.waiting.front())});
    queue.waiting.pop_front();
    wake_or_add_locked(true);
  } else if (--queue.running == 0) {
    lanes_.erase(it);
  }
}

void TaskPool::run(bool spare) {
  std::unique_lock<std::mutex> held(mutex_);
  for (;;) {
    while (ready_.empty() && !stopping_) {
      ++idle_;
      bool woke = true;
      // A time-out still tests the condition, so a job that arrived at the last moment keeps the
      // thread.
      if (spare) woke = ready_cv_.wait_for(held, spare_idle_, [this] { return stopping_ || !ready_.empty(); });
      else ready_cv_.wait(held);
      --idle_;
      if (!woke) {
        // Leaves the pool; the handle is joined by a later spawn, or by the destructor that already took it.
        const auto self = std::this_thread::get_id();
        auto it = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == self; });
        if (it != threads_.end()) {
          finished_.push_back(std::move(*it));
          threads_.erase(it);
        }
        return;
      }
    }
    if (ready_.empty()) return;  // stopping, with nothing left to run
    Ready next = std::move(ready_.front());
    ready_.pop_front();
    ++busy_;
    held.unlock();
    // An exception leaving a thread's function would end the whole program.
    try {
      next.job();
    } catch (...) {
      report_uncaught(name_, std::current_exception());
    }
    next.job = nullptr;  // what the job holds goes before the lock is taken
    held.lock();
    --busy_;
    finish_locked(next.lane);
    if (ready_.empty() && busy_ == 0) idle_cv_.notify_all();
  }
}

TaskPool& worker_pool() {
  // Never deleted, so program exit does not wait for its jobs.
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
    // Copied so that the hook runs without the lock and may itself set another hook.
    hook = uncaught_hook;
  }
  if (hook) hook(where, message);
}
