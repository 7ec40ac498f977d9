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
  open_batch_.reset();
  queue_.push_back(std::move(fn));
  if (scheduled_) return;
  scheduled_ = true;
  // One idle source drains everything posted until it runs, which keeps the order across threads.
  source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

void MainQueue::post_batched(std::string_view key, std::string text, std::function<void(const std::string&)> deliver) {
  std::lock_guard<std::mutex> held(mutex_);
  if (open_batch_ && open_key_ == key && open_batch_->size() + text.size() <= batch_limit) {
    open_batch_->append(text);
    return;
  }
  auto batch = std::make_shared<std::string>(std::move(text));
  // The drain that takes this entry closes the batch: text posted from then on goes into a later one.
  push_locked([batch, deliver = std::move(deliver)] { deliver(*batch); });
  open_key_.assign(key);
  open_batch_ = std::move(batch);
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
    queue->scheduled_ = false;
    queue->source_ = 0;
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (...) {
      report_uncaught("main loop", std::current_exception());
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace gtk_host
