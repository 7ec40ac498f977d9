#pragma once
// What goes to one app window's page, in the order it was handed over: event batches, scripts and
// replies. At most `max_batches_in_flight` event batches are on their way to the page at a time (the
// engine says when the page has run one); what comes meanwhile waits here, event texts that wait side by
// side joined into one batch. So a page that falls behind gets fewer, larger batches instead of a backlog
// of calls, and nothing handed over later overtakes what waits. Main thread only.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace gtk_host {

class PageOutbox {
 public:
  // `view` must outlive the outbox.
  explicit PageOutbox(WebKitWebView* view);
  ~PageOutbox();
  PageOutbox(const PageOutbox&) = delete;
  PageOutbox& operator=(const PageOutbox&) = delete;

  // Event details for "elvora:event", each followed by `batch_separator`.
  void send_events(std::string_view details);
  // A script for the bridge world.
  void send_script(std::string script);
  // Runs `send` once everything handed over before it has gone to the page (a reply).
  void then(std::move_only_function<void()> send);
  // A newly committed document: batches sent to the previous one no longer hold up what follows.
  void restart();

  static constexpr size_t max_batches_in_flight = 2;

 private:
  struct Waiting {
    std::string events;                     // a batch, or
    std::move_only_function<void()> other;  // anything else
  };
  struct Link;  // what completions find the outbox by, renewed for every document
  void start_batch(std::string events);
  void batch_done();
  void pump();

  WebKitWebView* view_;
  std::deque<Waiting> waiting_;
  size_t in_flight_ = 0;
  std::shared_ptr<Link> link_;
};

}  // namespace gtk_host
