#include "platform/gtk/view_input.h"

#include <deque>
#include <optional>

namespace gtk_host {

namespace {

// The world of the page's counters: nothing of the page or of the app's own worlds sees them.
constexpr const char* probe_world = "elvora-input-order";
// A probe that has not come back by then is checked: a page that has handled some input since the probe
// (or the last check) went out is busy, not stuck, and gets the same time again. One that has handled
// nothing, or does not answer the check in time, lets the waiting input go on, late rather than never: a
// press the page never saw as one (in a frame of its own, say) must not hold the keys after it for good.
// Both counts start again from there.
constexpr guint probe_limit_ms = 1000;

// Counts, from the start of each document, the trusted button and key events its page has handled, and
// answers the host's probes once the counts reach those of the events it passed. A press is seen as its
// pointerdown, or as its mousedown where it has none (a second button held with the first); a page that
// cancels the pointerdown gets no mousedown. Releases the same way.
constexpr const char* counter_script = R"JS((() => {
  const seen = { d: 0, u: 0, k: 0, r: 0, waiters: [] };
  Object.defineProperty(globalThis, '__elvoraInputSeen', { value: seen });
  seen.reached = (w) => seen.d >= w.d && seen.u >= w.u && seen.k >= w.k && seen.r >= w.r;
  seen.settle = () => { seen.waiters = seen.waiters.filter((w) => !(seen.reached(w) && (w.done(), true))); };
  const count = (key) => { seen[key]++; seen.settle(); };
  const pointerStamp = { d: -1, u: -1 };
  const button = (key, pointer) => (event) => {
    if (!event.isTrusted) return;
    if (pointer) {
      if (event.pointerType !== 'mouse') return;
      pointerStamp[key] = event.timeStamp;
    } else if (event.timeStamp === pointerStamp[key]) {
      return;  // the press or release its pointer event counted
    }
    count(key);
  };
  addEventListener('pointerdown', button('d', true), true);
  addEventListener('mousedown', button('d', false), true);
  addEventListener('pointerup', button('u', true), true);
  addEventListener('mouseup', button('u', false), true);
  addEventListener('keydown', (event) => event.isTrusted && count('k'), true);
  addEventListener('keyup', (event) => event.isTrusted && count('r'), true);
})();)JS";

constexpr int64_t rest_us = 500'000;

constexpr const char* probe_body = R"JS(const seen = globalThis.__elvoraInputSeen;
  if (!seen) return 0;
  seen.mark = seen.d + seen.u + seen.k + seen.r;
  const wanted = { d, u, k, r };
  if (!seen.reached(wanted)) await new Promise((done) => seen.waiters.push({ ...wanted, done }));
  return 1;)JS";

// 1 when the page has handled input since the probe or the last check.
constexpr const char* progress_body = R"JS(const seen = globalThis.__elvoraInputSeen;
  if (!seen) return 0;
  const total = seen.d + seen.u + seen.k + seen.r;
  const moved = total > seen.mark;
  seen.mark = total;
  return moved ? 1 : 0;)JS";

constexpr const char* reset_body = R"JS(const seen = globalThis.__elvoraInputSeen;
  if (seen) { seen.d = seen.u = seen.k = seen.r = 0; seen.settle(); }
  return 0;)JS";

std::optional<InputOrder::Kind> kind_of(const GdkEvent* event) {
  switch (event->type) {
    case GDK_BUTTON_PRESS: return InputOrder::Kind::press;
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS: return InputOrder::Kind::multi_press;
    case GDK_BUTTON_RELEASE: return InputOrder::Kind::release;
    case GDK_MOTION_NOTIFY: return InputOrder::Kind::motion;
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY: return InputOrder::Kind::crossing;
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE: return InputOrder::Kind::key;
    default: return std::nullopt;
  }
}

bool is_button(InputOrder::Kind kind) {
  return kind == InputOrder::Kind::press || kind == InputOrder::Kind::multi_press || kind == InputOrder::Kind::release;
}

}  // namespace

// What tells a key event apart: the engine hands a key the page did not take back to GTK as a copy,
// which comes past the view's handlers once more and must go straight on to the window.
struct KeyStamp {
  GdkEventType type;
  guint32 time;
  guint16 keycode;
  guint state;
  guint keyval;
  bool operator==(const KeyStamp&) const = default;
};

static KeyStamp stamp_of(const GdkEventKey& key) { return {key.type, key.time, key.hardware_keycode, key.state, key.keyval}; }

struct ViewEntry {
  ViewInput::State* state;
  InputOrder::View id;
  WebKitWebView* view;
  bool* synthetic;
  uint64_t probe = 0;     // the number of the probe on its way
  guint limit = 0;        // its time limit
  bool checking = false;  // the limit has passed; the page is asked whether it is still handling input
  // What has been passed to the engine in this document: presses (a double press replaces the press the
  // engine drops before it), releases, key presses and releases, as the page counts them.
  uint64_t presses = 0, releases = 0, key_presses = 0, key_releases = 0;
  int64_t last_counted_us = 0;  // when the last of them was passed
};

struct ViewInput::State : std::enable_shared_from_this<ViewInput::State> {
  struct HeldEvent {
    GdkEvent* event;
    bool synthetic;
  };

  State();
  ~State();

  ViewEntry* entry(InputOrder::View id) {
    auto it = entries.find(id);
    return it == entries.end() ? nullptr : it->second.get();
  }
  void send_probe(InputOrder::View id);
  void start_limit(ViewEntry& entry);
  void limit_passed(InputOrder::View id, uint64_t probe);
  void progress_read(InputOrder::View id, uint64_t probe, bool moved);
  void probe_done(InputOrder::View id, uint64_t probe);
  void deliver(InputOrder::View id, InputOrder::Token token);
  void drop(InputOrder::Token token);
  void remember(const GdkEvent* event);
  static void count(ViewEntry& entry, const GdkEvent* event);
  bool forwarded(const GdkEvent* event);

  InputOrder order;
  std::map<InputOrder::View, std::unique_ptr<ViewEntry>> entries;
  std::map<InputOrder::Token, HeldEvent> held;
  std::deque<KeyStamp> recent_keys;  // keys the engine has taken, newest last
  const GdkEvent* delivering = nullptr;
  InputOrder::View next_view = 1;
  InputOrder::Token next_token = 1;
};

namespace {

struct ProbeCall {
  std::weak_ptr<ViewInput::State> state;
  InputOrder::View view;
  uint64_t probe = 0;
};

gboolean on_input(GtkWidget* widget, GdkEvent* event, gpointer data) {
  auto* entry = static_cast<ViewEntry*>(data);
  ViewInput::State& state = *entry->state;
  if (event == state.delivering) return FALSE;
  std::optional<InputOrder::Kind> kind = kind_of(event);
  if (!kind) return FALSE;
  if (*kind == InputOrder::Kind::key && state.forwarded(event)) return FALSE;
  // Touch reaches the engine through its gestures, not as pointer events.
  if (GdkDevice* source = gdk_event_get_source_device(event);
      source && gdk_device_get_source(source) == GDK_SOURCE_TOUCHSCREEN)
    return FALSE;
  const InputOrder::Token token = state.next_token++;
  if (state.order.admit(entry->id, *kind, token)) {
    ViewInput::State::count(*entry, event);
    state.remember(event);
    return FALSE;
  }
  state.held.emplace(token, ViewInput::State::HeldEvent{gdk_event_copy(event), entry->synthetic && *entry->synthetic});
  // The keys that follow a held click go where the click would have sent them.
  if (is_button(*kind) && !gtk_widget_has_focus(widget)) gtk_widget_grab_focus(widget);
  return TRUE;
}

// A new document counts from zero.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* entry = static_cast<ViewEntry*>(data);
  entry->presses = entry->releases = entry->key_presses = entry->key_releases = 0;
}

void on_progress_answer(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProbeCall> call(static_cast<ProbeCall*>(data));
  bool moved = false;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    moved = jsc_value_is_number(value) && jsc_value_to_int32(value) == 1;
    g_object_unref(value);
  }
  if (auto state = call->state.lock()) state->progress_read(call->view, call->probe, moved);
}

void on_probe_answer(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProbeCall> call(static_cast<ProbeCall*>(data));
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  if (auto state = call->state.lock()) state->probe_done(call->view, call->probe);
}

}  // namespace

ViewInput::State::State()
    : order({.probe =
                 [this](InputOrder::View id) {
                   // Sent once GTK has handed the event that asked for it to the engine (after this
                   // handler), with counts that include it.
                   g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer data) -> gboolean {
                     auto* call = static_cast<ProbeCall*>(data);
                     if (auto state = call->state.lock()) state->send_probe(call->view);
                     return G_SOURCE_REMOVE;
                   }, new ProbeCall{weak_from_this(), id}, [](gpointer data) { delete static_cast<ProbeCall*>(data); });
                 },
             .deliver = [this](InputOrder::View id, InputOrder::Token token) { deliver(id, token); },
             .drop = [this](InputOrder::Token token) { drop(token); }}) {}

ViewInput::State::~State() {
  for (auto& [token, held_event] : held) gdk_event_free(held_event.event);
}

void ViewInput::State::send_probe(InputOrder::View id) {
  ViewEntry* found = entry(id);
  if (!found) return;
  const uint64_t probe = ++found->probe;
  GVariantDict counts;
  g_variant_dict_init(&counts, nullptr);
  g_variant_dict_insert(&counts, "d", "d", static_cast<double>(found->presses));
  g_variant_dict_insert(&counts, "u", "d", static_cast<double>(found->releases));
  g_variant_dict_insert(&counts, "k", "d", static_cast<double>(found->key_presses));
  g_variant_dict_insert(&counts, "r", "d", static_cast<double>(found->key_releases));
  webkit_web_view_call_async_javascript_function(found->view, probe_body, -1, g_variant_dict_end(&counts), probe_world,
                                                 nullptr, nullptr, on_probe_answer,
                                                 new ProbeCall{weak_from_this(), id, probe});
  found->checking = false;
  start_limit(*found);
}

void ViewInput::State::start_limit(ViewEntry& entry) {
  if (entry.limit) g_source_remove(entry.limit);
  entry.limit = g_timeout_add_full(G_PRIORITY_DEFAULT, probe_limit_ms, +[](gpointer data) -> gboolean {
    auto* call = static_cast<ProbeCall*>(data);
    if (auto state = call->state.lock()) state->limit_passed(call->view, call->probe);
    return G_SOURCE_REMOVE;
  }, new ProbeCall{weak_from_this(), entry.id, entry.probe}, [](gpointer data) { delete static_cast<ProbeCall*>(data); });
}

void ViewInput::State::limit_passed(InputOrder::View id, uint64_t probe) {
  ViewEntry* found = entry(id);
  if (!found || found->probe != probe) return;
  found->limit = 0;
  if (!found->checking) {
    found->checking = true;
    webkit_web_view_call_async_javascript_function(found->view, progress_body, -1, nullptr, probe_world, nullptr,
                                                   nullptr, on_progress_answer,
                                                   new ProbeCall{weak_from_this(), id, probe});
    start_limit(*found);
    return;
  }
  progress_read(id, probe, false);  // the check did not come back in time either
}

void ViewInput::State::progress_read(InputOrder::View id, uint64_t probe, bool moved) {
  ViewEntry* found = entry(id);
  if (!found || found->probe != probe || !found->checking) return;
  found->checking = false;
  if (moved) {
    start_limit(*found);
    return;
  }
  if (found->limit) g_source_remove(std::exchange(found->limit, 0));
  found->presses = found->releases = found->key_presses = found->key_releases = 0;
  webkit_web_view_call_async_javascript_function(found->view, reset_body, -1, nullptr, probe_world, nullptr, nullptr,
                                                 nullptr, nullptr);
  probe_done(id, probe);
}

void ViewInput::State::probe_done(InputOrder::View id, uint64_t probe) {
  ViewEntry* found = entry(id);
  if (!found || found->probe != probe) return;  // answered already, or by its time limit
  ++found->probe;
  if (found->limit) g_source_remove(std::exchange(found->limit, 0));
  order.answered(id);
}

void ViewInput::State::deliver(InputOrder::View id, InputOrder::Token token) {
  auto node = held.extract(token);
  if (node.empty()) return;
  GdkEvent* event = node.mapped().event;
  ViewEntry* found = entry(id);
  if (found && gtk_widget_get_realized(GTK_WIDGET(found->view))) {
    GtkWidget* widget = GTK_WIDGET(g_object_ref(found->view));
    bool* synthetic = found->synthetic;
    const bool was = synthetic && *synthetic;
    if (synthetic) *synthetic = node.mapped().synthetic;
    count(*found, event);
    const GdkEvent* outer = std::exchange(delivering, event);
    gtk_widget_event(widget, event);
    delivering = outer;
    // A handler may have closed the view (and its tile) meanwhile.
    if (synthetic && entry(id) == found) *synthetic = was;
    remember(event);
    g_object_unref(widget);
  }
  gdk_event_free(event);
}

void ViewInput::State::drop(InputOrder::Token token) {
  auto node = held.extract(token);
  if (!node.empty()) gdk_event_free(node.mapped().event);
}

void ViewInput::State::count(ViewEntry& entry, const GdkEvent* event) {
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE && event->type != GDK_KEY_PRESS &&
      event->type != GDK_KEY_RELEASE)
    return;
  // Input that reaches the page past these handlers (the automation's) counts there too: once a view has
  // been at rest for a moment, with nothing on its way, both counts start again, the page's before this
  // event reaches the engine.
  const int64_t now = g_get_monotonic_time();
  if (entry.limit == 0 && now - entry.last_counted_us >= rest_us) {
    entry.presses = entry.releases = entry.key_presses = entry.key_releases = 0;
    webkit_web_view_call_async_javascript_function(entry.view, reset_body, -1, nullptr, probe_world, nullptr, nullptr,
                                                   nullptr, nullptr);
  }
  entry.last_counted_us = now;
  switch (event->type) {
    case GDK_BUTTON_PRESS: ++entry.presses; break;
    case GDK_BUTTON_RELEASE: ++entry.releases; break;
    case GDK_KEY_PRESS: ++entry.key_presses; break;
    case GDK_KEY_RELEASE: ++entry.key_releases; break;
    default: break;
  }
}

void ViewInput::State::remember(const GdkEvent* event) {
  if (event->type != GDK_KEY_PRESS) return;  // only presses come back
  if (event->key.time == GDK_CURRENT_TIME) return;  // made up without a time: not told apart
  recent_keys.push_back(stamp_of(event->key));
  if (recent_keys.size() > 32) recent_keys.pop_front();
}

bool ViewInput::State::forwarded(const GdkEvent* event) {
  if (event->type != GDK_KEY_PRESS || event->key.time == GDK_CURRENT_TIME) return false;
  const KeyStamp stamp = stamp_of(event->key);
  for (auto it = recent_keys.begin(); it != recent_keys.end(); ++it) {
    if (*it == stamp) {
      recent_keys.erase(it);
      return true;
    }
  }
  return false;
}

ViewInput::ViewInput() : state_(std::make_shared<State>()) {}

ViewInput::~ViewInput() {
  for (auto& [id, entry] : state_->entries) {
    g_signal_handlers_disconnect_by_data(entry->view, entry.get());
    if (entry->limit) g_source_remove(entry->limit);
  }
}

void ViewInput::attach(WebKitWebView* view, bool* synthetic) {
  const InputOrder::View id = state_->next_view++;
  auto entry = std::make_unique<ViewEntry>(ViewEntry{state_.get(), id, view, synthetic});
  for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "enter-notify-event",
                             "leave-notify-event", "key-press-event", "key-release-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_input), entry.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), entry.get());
  WebKitUserScript* script = webkit_user_script_new_for_world(counter_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, probe_world,
                                                              nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
  state_->entries.emplace(id, std::move(entry));
}

void ViewInput::detach(WebKitWebView* view) {
  for (auto it = state_->entries.begin(); it != state_->entries.end(); ++it) {
    ViewEntry& entry = *it->second;
    if (entry.view != view) continue;
    g_signal_handlers_disconnect_by_data(view, &entry);
    if (entry.limit) g_source_remove(entry.limit);
    const InputOrder::View id = it->first;
    state_->entries.erase(it);
    state_->order.forget(id);
    return;
  }
}

}  // namespace gtk_host
