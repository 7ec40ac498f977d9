#include "platform/gtk/input_order.h"

namespace gtk_host {

namespace {

bool is_pointer(InputOrder::Kind kind) { return kind != InputOrder::Kind::key; }

bool is_button(InputOrder::Kind kind) {
  return kind == InputOrder::Kind::press || kind == InputOrder::Kind::multi_press || kind == InputOrder::Kind::release;
}

}  // namespace

bool InputOrder::must_wait(const Held& event) const {
  auto it = views_.find(event.view);
  if (it == views_.end()) return false;
  if (event.kind == Kind::key) return it->second.button_pending;
  return is_button(event.kind) && it->second.keys > 0;
}

bool InputOrder::admit(View view, Kind kind, Token token) {
  Held event{view, kind, token};
  if (!held_.empty() || must_wait(event)) {
    held_.push_back(event);
    return false;
  }
  pass(view, kind);
  return true;
}

void InputOrder::pass(View view, Kind kind) {
  ViewState& state = views_[view];
  if (is_pointer(kind)) {
    // The engine replaces a motion still waiting at the end of its queue by a newer one; the first event
    // of the queue is on its way and stays.
    const bool replaces = kind == Kind::motion && state.last_motion && state.pointer >= 2;
    if (!replaces) ++state.pointer;
    state.last_motion = kind == Kind::motion;
    if (is_button(kind)) state.button_pending = true;
  } else {
    ++state.keys;
  }
  if (!state.probing) probe(view, state);
}

void InputOrder::probe(View view, ViewState& state) {
  state.probing = true;
  state.probe_pointer = state.pointer > 0;
  state.probe_keys = state.keys > 0;
  callbacks_.probe(view);
}

void InputOrder::answered(View view) {
  auto it = views_.find(view);
  if (it == views_.end() || !it->second.probing) return;
  ViewState& state = it->second;
  state.probing = false;
  if (state.probe_pointer && state.pointer > 0) --state.pointer;
  if (state.probe_keys && state.keys > 0) --state.keys;
  if (state.pointer == 0) state.button_pending = false;
  if (state.pointer > 0 || state.keys > 0) probe(view, state);
  drain();
}

void InputOrder::forget(View view) {
  views_.erase(view);
  std::deque<Held> kept;
  for (const Held& event : held_) {
    if (event.view == view) callbacks_.drop(event.token);
    else kept.push_back(event);
  }
  held_ = std::move(kept);
  drain();
}

void InputOrder::drain() {
  if (draining_) return;  // a delivery that leads back here: the loop below goes on
  draining_ = true;
  while (!held_.empty() && !must_wait(held_.front())) {
    Held event = held_.front();
    held_.pop_front();
    // The engine takes a press followed at once by its double or triple press as that one event.
    if (event.kind == Kind::press && !held_.empty() && held_.front().view == event.view &&
        held_.front().kind == Kind::multi_press) {
      callbacks_.drop(event.token);
      continue;
    }
    pass(event.view, event.kind);
    callbacks_.deliver(event.view, event.token);
  }
  draining_ = false;
}

}  // namespace gtk_host
