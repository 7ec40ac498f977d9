/*
 * Feeds one web view through a queue paced by completions. An event batch starts at once if
 * nothing waits and a slot is free; otherwise it queues. Each completion frees a slot and pumps
 * the queue, which stops at the first batch without one. Scripts and replies take no slot but keep
 * their place.
 */
#include "platform/gtk/page_outbox.h"

#include <webkit2/webkit2.h>

#include "platform/gtk/bridge_protocol.h"

namespace gtk_host {

// Completions hold this weakly, so once the outbox drops it, by destruction or restart, a late
// completion finds nothing to call.
struct PageOutbox::Link {
  PageOutbox* outbox;
};

PageOutbox::PageOutbox(WebKitWebView* view) : view_(view), link_(std::make_shared<Link>(Link{this})) {}

PageOutbox::~PageOutbox() = default;

void PageOutbox::send_events(std::string_view details) {
  if (waiting_.empty() && in_flight_ < max_batches_in_flight) return start_batch(std::string(details));
  // With both slots taken, events a and b share one entry; a reply queued next closes it, so a
  // later c starts a new entry behind the reply.
  if (!waiting_.empty() && !waiting_.back().other && waiting_.back().events.size() + details.size() <= batch_limit)
    waiting_.back().events.append(details);
  else
    waiting_.push_back({std::string(details), {}});
}

void PageOutbox::send_script(std::string script) {
  then([view = view_, script = std::move(script)] {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), bridge_world,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

void PageOutbox::then(std::move_only_function<void()> send) {
  // Batches in flight were already handed to the view, so with an empty queue there is nothing
  // left to overtake.
  if (waiting_.empty()) return send();
  waiting_.push_back({{}, std::move(send)});
}

void PageOutbox::restart() {
  link_ = std::make_shared<Link>(Link{this});
  in_flight_ = 0;
  pump();
}

void PageOutbox::start_batch(std::string events) {
  ++in_flight_;
  auto done = [](GObject* view, GAsyncResult* result, gpointer data) {
    auto* link = static_cast<std::weak_ptr<Link>*>(data);
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
      g_object_unref(value);
    if (auto alive = link->lock()) alive->outbox->batch_done();
    delete link;
  };
  GVariant* sunk = g_variant_ref_sink(dispatch_all_arguments("elvora:event", std::move(events)));
  webkit_web_view_call_async_javascript_function(view_, dispatch_all_body.data(),
                                                 static_cast<gssize>(dispatch_all_body.size()), sunk, bridge_world,
                                                 nullptr, nullptr, done, new std::weak_ptr<Link>(link_));
  g_variant_unref(sunk);
}

void PageOutbox::batch_done() {
  if (in_flight_ > 0) --in_flight_;
  pump();
}

void PageOutbox::pump() {
  while (!waiting_.empty()) {
    Waiting& next = waiting_.front();
    if (next.other) {
      // Taken off the queue before it runs, because the call may hand over more and must not find
      // itself still waiting.
      auto send = std::move(next.other);
      waiting_.pop_front();
      send();
      continue;
    }
    if (in_flight_ >= max_batches_in_flight) return;
    std::string events = std::move(next.events);
    waiting_.pop_front();
    start_batch(std::move(events));
  }
}

}  // namespace gtk_host
