#include "platform/gtk/view_input.h"

#include <deque>
#include <optional>

namespace gtk_host {

namespace {

// The world of the round trips: nothing of the page or of the app's own worlds sees them.
constexpr const char* probe_world = "elvora-input-order";
// A round trip that has not come back by then (a web process that hangs) lets the waiting input go on:
// late rather than never.
constexpr guint probe_limit_ms = 5000;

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

KeyStamp stamp_of(const GdkEventKey& key) { return {key.type, key.time, key.hardware_keycode, key.state, key.keyval}; }

}  // namespace

struct ViewEntry {
  ViewInput::State* state;
  InputOrder::View id;
  WebKitWebView* view;
  bool* synthetic;
  uint64_t probe = 0;  // the number of the round trip on its way
  guint limit = 0;     // its time limit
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
  void probe_done(InputOrder::View id, uint64_t probe);
  void deliver(InputOrder::View id, InputOrder::Token token);
  void drop(InputOrder::Token token);
  void remember(const GdkEvent* event);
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
    state.remember(event);
    return FALSE;
  }
  state.held.emplace(token, ViewInput::State::HeldEvent{gdk_event_copy(event), entry->synthetic && *entry->synthetic});
  // The keys that follow a held click go where the click would have sent them.
  if (is_button(*kind) && !gtk_widget_has_focus(widget)) gtk_widget_grab_focus(widget);
  return TRUE;
}

void on_probe_answer(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProbeCall> call(static_cast<ProbeCall*>(data));
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  if (auto state = call->state.lock()) state->probe_done(call->view, call->probe);
}

}  // namespace

ViewInput::State::State()
    : order({.probe =
                 [this](InputOrder::View id) {
                   // Sent once the event that asked for it has reached the engine: GTK hands it over
                   // after this handler, and the round trip must travel behind it.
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
  webkit_web_view_evaluate_javascript(found->view, "0", -1, probe_world, nullptr, nullptr, on_probe_answer,
                                      new ProbeCall{weak_from_this(), id, probe});
  if (found->limit) g_source_remove(found->limit);
  found->limit = g_timeout_add_full(G_PRIORITY_DEFAULT, probe_limit_ms, +[](gpointer data) -> gboolean {
    auto* call = static_cast<ProbeCall*>(data);
    if (auto state = call->state.lock()) {
      if (ViewEntry* found = state->entry(call->view); found && found->probe == call->probe) found->limit = 0;
      state->probe_done(call->view, call->probe);
    }
    return G_SOURCE_REMOVE;
  }, new ProbeCall{weak_from_this(), id, probe}, [](gpointer data) { delete static_cast<ProbeCall*>(data); });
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
