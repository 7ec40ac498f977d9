#include "browser/tile_handlers.h"

#include <deque>
#include <mutex>
#include <thread>

#include "core/task_pool.h"

namespace {

// Runs jobs one after the other on a thread of its own, started while there is work.
class SerialQueue {
 public:
  void post(std::function<void()> job) {
    std::lock_guard held(mutex_);
    jobs_.push_back(std::move(job));
    if (running_) return;
    running_ = true;
    std::thread([self = self_.lock()] { self->drain(); }).detach();
  }
  static std::shared_ptr<SerialQueue> create() {
    auto queue = std::shared_ptr<SerialQueue>(new SerialQueue());
    queue->self_ = queue;
    return queue;
  }

 private:
  SerialQueue() = default;
  void drain() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard held(mutex_);
        if (jobs_.empty()) {
          running_ = false;
          return;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      try {
        job();
      } catch (...) {
        report_uncaught("browser navigation check", std::current_exception());
      }
    }
  }
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
  std::weak_ptr<SerialQueue> self_;
};

struct TileState {
  BrowserContext context;
  std::string label;
  std::optional<std::vector<std::string>> allowed_domains;  // none: no lock
  bool block_new_windows = false;
  bool effective_allow_local = false;
  std::shared_ptr<SerialQueue> queue = SerialQueue::create();
  // A top-level request outside the lock is refused twice, as its load starts (or redirects) and by the
  // web process before it is sent, in either order: each refusal the other has not reported yet is
  // reported once. Main thread only.
  std::optional<std::string> unmatched_start_refusal;
  std::optional<std::string> unmatched_gate_refusal;

  void emit(const char* prefix, const std::string& url) { context.host.emit(prefix + label, Json(url)); }
  Status policy(const std::optional<WebUrl>& url) {
    if (!url) return fail(nav_scheme_text);
    return check_navigation_url(*url, stored_allow_local(context, label, effective_allow_local), context.check);
  }
  bool inside_lock(const std::optional<WebUrl>& url) const {
    return url && url->has_host() && host_matches_allowed_domains(url->host, *allowed_domains);
  }
};

std::optional<WebUrl> parse_engine_url(const std::string& text) {
  auto url = parse_web_url(text);
  if (!url) return std::nullopt;
  return *url;
}

// Documents that come from no network (about:blank frames, data: and blob: documents) are the page's own.
bool networkless(const std::optional<WebUrl>& url) {
  return url && (url->scheme == "about" || url->scheme == "data" || url->scheme == "blob");
}

// The policy, for every frame: nothing of a tile reaches a local address without allow-local.
void handle_navigation(TileState& tile, const std::string& raw, const std::function<void(bool)>& decide) {
  auto url = parse_engine_url(raw);
  if (networkless(url) || tile.policy(url)) {
    decide(true);
    return;
  }
  tile.emit("browser-nav-blocked:", url ? url->serialize() : raw);
  decide(false);
}

// A top-level document comes from the web: a page that made its own (data:, blob:, about: other than
// about:blank) would show what no address check has seen, in place of the page.
bool top_level_target(const std::optional<WebUrl>& url) {
  if (!url) return false;
  if (url->scheme == "http" || url->scheme == "https") return true;
  return url->scheme == "about" && url->path == std::vector<std::string>{"blank"};
}

// The target rule and the lock for the top-level document once its address is final: whether it may be
// shown (or, for a response the tile cannot show, saved). Refusals are reported.
bool admit_main_response(TileState& tile, const std::optional<WebUrl>& url, const std::string& shown) {
  if (top_level_target(url) && (!tile.allowed_domains || tile.inside_lock(url))) return true;
  tile.emit("browser-nav-blocked:", shown);
  return false;
}

// The same refusal reported by the other path is not reported again.
void report_refusal(TileState& tile, const std::string& shown, std::optional<std::string>& mine,
                    std::optional<std::string>& other) {
  if (other == shown) {
    other.reset();
    return;
  }
  mine = shown;
  tile.emit("browser-nav-blocked:", shown);
}

bool handle_main_response(TileState& tile, const std::string& raw) {
  auto url = parse_engine_url(raw);
  std::string shown = url ? url->serialize() : raw;
  if (!admit_main_response(tile, url, shown)) return false;
  tile.emit("browser-navigated:", shown);
  return true;
}

// The lock and the target rule as the top-level load starts (and at each redirect): a host outside the
// lock is refused before it answers, or if it never does.
bool handle_main_start(TileState& tile, const std::string& raw) {
  auto url = parse_engine_url(raw);
  if (networkless(url)) return true;  // the engine's own documents (an error page) come from no network
  std::string shown = url ? url->serialize() : raw;
  if (top_level_target(url) && (!tile.allowed_domains || tile.inside_lock(url))) {
    tile.unmatched_start_refusal.reset();
    tile.unmatched_gate_refusal.reset();
    return true;
  }
  report_refusal(tile, shown, tile.unmatched_start_refusal, tile.unmatched_gate_refusal);
  return false;
}

void handle_main_refused(TileState& tile, const std::string& raw) {
  report_refusal(tile, normal_url_text(raw), tile.unmatched_gate_refusal, tile.unmatched_start_refusal);
}

bool handle_main_download(TileState& tile, const std::string& raw) {
  auto url = parse_engine_url(raw);
  return admit_main_response(tile, url, url ? url->serialize() : raw);
}

void handle_new_window(TileState& tile, const std::string& raw) {
  auto url = parse_engine_url(raw);
  std::string shown = url ? url->serialize() : raw;
  if (!tile.allowed_domains) {
    tile.emit(tile.policy(url) ? "browser-new-window-requested:" : "browser-nav-blocked:", shown);
  } else if (tile.block_new_windows) {
    tile.emit("browser-nav-blocked:", shown);
  } else if (tile.inside_lock(url) && tile.policy(url)) {
    tile.context.host.tile_navigate(tile.label, shown);
  } else {
    tile.emit("browser-nav-blocked:", shown);
  }
}

}  // namespace

std::string normal_url_text(const std::string& url) {
  auto parsed = parse_web_url(url);
  return parsed ? parsed->serialize() : url;
}

host::TileHandlers make_tile_handlers(BrowserContext context, const std::string& label,
                                      const std::optional<ResolvedSiteLock>& lock, bool effective_allow_local) {
  auto tile = std::make_shared<TileState>(TileState{context, label, std::nullopt, false, effective_allow_local});
  if (lock) {
    tile->allowed_domains = lock->allowed_domains;
    tile->block_new_windows = lock->block_new_windows;
  }
  host::TileHandlers handlers;
  handlers.on_navigation = [tile](std::string url, std::function<void(bool)> decide) {
    tile->queue->post([tile, url = std::move(url), decide = std::move(decide)] { handle_navigation(*tile, url, decide); });
  };
  handlers.on_main_start = [tile](std::string url) { return handle_main_start(*tile, url); };
  handlers.on_main_response = [tile](std::string url) { return handle_main_response(*tile, url); };
  handlers.on_main_download = [tile](std::string url) { return handle_main_download(*tile, url); };
  handlers.on_main_refused = [tile](std::string url) { handle_main_refused(*tile, url); };
  handlers.on_load_finished = [tile](std::string url) { tile->emit("browser-loaded:", normal_url_text(url)); };
  // The host has refused the window already; the check runs off the main thread, after the navigations
  // asked before it.
  handlers.on_new_window = [tile](std::string url) {
    tile->queue->post([tile, url = std::move(url)] { handle_new_window(*tile, url); });
  };
  return handlers;
}
