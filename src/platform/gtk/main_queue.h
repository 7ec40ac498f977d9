#pragma once
// Closures for the main loop, in the order they were posted, from any thread. Posting never waits for
// the main thread, so it is safe while holding any lock.
#include <deque>
#include <functional>
#include <mutex>

namespace gtk_host {

class MainQueue {
 public:
  MainQueue() = default;
  // Drops what is still queued: an idle source left behind would run on a queue that is gone.
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(std::function<void()> fn);
  // On the main thread with nothing queued, runs `fn` now (nothing posted earlier can be overtaken);
  // otherwise posts it.
  void run_or_post(std::function<void()> fn);

 private:
  static int drain(void* self);  // a GSourceFunc
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  unsigned source_ = 0;  // the pending idle source while scheduled
};

}  // namespace gtk_host
