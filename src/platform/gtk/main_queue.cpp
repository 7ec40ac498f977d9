/*
 * Gathers closures under a mutex and runs them from one GLib idle source on the default main
 * context. A post adds the source only when none is pending; drain swaps the whole queue out and
 * runs it unlocked, so closures may post again and land in a later drain. Batched text grows in a
 * string shared with the closure at the back of the queue.
 */
#include "platform/gtk/main_queue.h"

#include <glib.h>

#include <exception>

#include "core/task_pool.h"

namespace gtk_host {

MainQueue::~MainQueue() {
  std::lock_guard<std::mutex> held(mutex_);
  if (scheduled_ && source_) g_source_remove(source_);
}

void MainQueue::post(std::function<void()> fn) {
  std::lock_guard<std::mutex> held(mutex_);
  push_locked(std::move(fn));
}

void MainQueue::push_locked(std::function<void()> fn) {
  // Text posted after this closure would otherwise join an entry ahead of it and overtake it.
  open_batch_.reset();
  queue_.push_back(std::move(fn));
  if (scheduled_) return;
  scheduled_ = true;
  // One idle source drains everything posted until it runs, which keeps the order across threads.
  source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

void MainQueue::post_batched(std::string_view key, std::initializer_list<std::string_view> pieces,
                             std::function<void(std::string_view key, const std::string& text)> deliver) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::lock_guard<std::mutex> held(mutex_);
  // The limit guards only joining: a single larger text still gets a batch of its own. When text
  // joins, the deliver passed with it goes unused.
  if (!(open_batch_ && open_key_ == key && open_batch_->size() + size <= batch_limit)) {
    std::shared_ptr<std::string> batch;
    if (!spare_batches_.empty()) {
      batch = std::move(spare_batches_.back());
      spare_batches_.pop_back();
    } else {
      batch = std::make_shared<std::string>();
      batch->reserve(batch_limit);
    }
    // The drain that takes this entry closes the batch: text posted from then on goes into a later one.
    push_locked([this, key = std::string(key), batch, deliver = std::move(deliver)] {
      deliver(key, *batch);
      recycle(batch);
    });
    // Set after push_locked, which has just closed the open batch.
    open_key_.assign(key);
    open_batch_ = std::move(batch);
  }
  // Appending under the mutex keeps writers away from deliver, since drain closes the batch under
  // the same mutex before reading it.
  for (std::string_view piece : pieces) open_batch_->append(piece);
}

// Skipped when deliver throws; the buffer is then freed with its closure.
void MainQueue::recycle(std::shared_ptr<std::string> batch) {
  constexpr size_t kept_batches = 8;
  batch->clear();
  std::lock_guard<std::mutex> held(mutex_);
  // A buffer grown far past the limit (one large text) goes back to the allocator.
  if (spare_batches_.size() < kept_batches && batch->capacity() <= 2 * batch_limit)
    spare_batches_.push_back(std::move(batch));
}

void MainQueue::run_or_post(std::function<void()> fn) {
  bool now = false;
  if (g_main_context_is_owner(g_main_context_default())) {
    std::lock_guard<std::mutex> held(mutex_);
    now = queue_.empty() && !scheduled_;
  }
  if (!now) return post(std::move(fn));
  try {
    fn();
  } catch (...) {
    report_uncaught("main loop", std::current_exception());
  }
}

int MainQueue::drain(void* self) {
  auto* queue = static_cast<MainQueue*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> held(queue->mutex_);
    batch.swap(queue->queue_);
    queue->open_batch_.reset();
    // Cleared under the same lock as the swap, so a closure posted right afterwards adds a new
    // source instead of being stranded.
    queue->scheduled_ = false;
    queue->source_ = 0;
  }
  for (auto& fn : batch) {
    // Caught per closure, so one failure neither skips the rest nor unwinds through GLib's C
    // frames.
    try {
      fn();
    } catch (...) {
      report_uncaught("main loop", std::current_exception());
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace gtk_host
