/*
 * Decides event by event whether a window's input goes straight to its view or is held behind
 * events the page has not confirmed. Button and key events passed to a view are numbered; admit
 * compares those numbers with the confirmed one, and answered raises it and drains the queue from
 * the front. Views share that queue, so a held event for one also holds back later events for the
 * others.
 */
#include "platform/gtk/input_order.h"

#include <algorithm>

namespace gtk_host {

namespace {

bool is_button(InputOrder::Kind kind) {
  return kind == InputOrder::Kind::press || kind == InputOrder::Kind::multi_press || kind == InputOrder::Kind::release;
}

}  // namespace

// With a press passed as 1, its release as 2 and handled at 1, a key still waits, since 2 > 1.
// Motion and crossing yield false here.
bool InputOrder::must_wait(const Held& event) const {
  auto it = views_.find(event.view);
  if (it == views_.end()) return false;
  const ViewState& state = it->second;
  if (event.kind == Kind::key) return state.last_button > state.handled;
  return is_button(event.kind) && state.last_key > state.handled;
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
  if (kind != Kind::key && !is_button(kind)) return;
  ViewState& state = views_[view];
  ++state.passed;
  (kind == Kind::key ? state.last_key : state.last_button) = state.passed;
  if (!state.probing) probe(view, state);
}

void InputOrder::probe(View view, ViewState& state) {
  // Set before the callback, because answered ignores a view that is not probing.
  state.probing = true;
  // Events passed while the probe is out get higher numbers, so its answer leaves them unconfirmed
  // and answered probes again.
  state.probed = state.passed;
  callbacks_.probe(view);
}

void InputOrder::answered(View view) {
  auto it = views_.find(view);
  if (it == views_.end() || !it->second.probing) return;
  ViewState& state = it->second;
  state.probing = false;
  state.handled = std::max(state.handled, state.probed);
  if (state.handled < state.passed) probe(view, state);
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
  // Dropping the front event may have unblocked events of other views.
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
      // Dropped before pass, so this press takes no number.
      callbacks_.drop(event.token);
      continue;
    }
    pass(event.view, event.kind);
    callbacks_.deliver(event.view, event.token);
  }
  draining_ = false;
}

}  // namespace gtk_host
