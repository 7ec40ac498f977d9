#pragma once
// Closures for the main loop, in the order they were posted, from any thread. Posting never waits for
// the main thread, so it is safe while holding any lock.
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/bridge_protocol.h"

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
  // Appends the text made of `pieces` to the newest queued batch of the same `key` when nothing else was
  // posted after it (and it stays within `batch_limit` bytes); otherwise queues a new batch that hands
  // its key and gathered text to `deliver`. Texts posted in a row thus reach the main loop as one, in
  // their order.
  void post_batched(std::string_view key, std::initializer_list<std::string_view> pieces,
                    std::function<void(std::string_view key, const std::string& text)> deliver);

  static constexpr size_t batch_limit = gtk_host::batch_limit;

 private:
  static int drain(void* self);  // a GSourceFunc
  void push_locked(std::function<void()> fn);
  // A delivered batch's buffer, kept for a later batch: no allocation, and no fresh pages, per batch.
  void recycle(std::shared_ptr<std::string> batch);
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  // The batch at the back of the queue, open for more text until it runs or something else is posted.
  std::string open_key_;
  std::shared_ptr<std::string> open_batch_;
  std::vector<std::shared_ptr<std::string>> spare_batches_;
  bool scheduled_ = false;
  unsigned source_ = 0;  // the pending idle source while scheduled
};

}  // namespace gtk_host
