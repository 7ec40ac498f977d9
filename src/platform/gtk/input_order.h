#pragma once
// The order of a window's input across its web views, without GTK. The engine sends a view's pointer
// events to its web process one at a time, each once the one before has been handled there, while keys
// travel in a queue of their own: a key typed right after a click could reach the page before the click.
// Here a key that follows a button press or release on a view waits until that view's web process has
// handled every pointer event passed to it before; a button press or release that follows keys waits in
// the same way for those keys. Every later event of the window waits behind a held one, so that nothing
// overtakes anything. A key with no button event pending goes through at once.
//
// What the web process has handled is learnt through round trips ("probes") on the view's own channel to
// its web process, answered in order after the events sent before them. The engine keeps a view's pointer
// events, and its keys, in queues of which only the first is on its way: a probe proves that first one
// handled, and so a chain of probes, one after the other, retires each queue an event per answer. The
// counts kept here are upper bounds on the engine's queues: once answers have brought one to zero,
// everything in that queue is handled.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

namespace gtk_host {

class InputOrder {
 public:
  using View = uint64_t;
  using Token = uint64_t;  // names one event for the caller

  enum class Kind {
    press,        // a single button press
    multi_press,  // the double or triple press that follows its press at once
    release,
    motion,
    crossing,  // the pointer entering or leaving the view
    key,       // a key press or release
  };

  struct Callbacks {
    std::function<void(View)> probe;           // start a round trip through the view's web process
    std::function<void(View, Token)> deliver;  // hand a held event to its view now
    std::function<void(Token)> drop;           // a held event that is never delivered
  };

  explicit InputOrder(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

  // Whether the event goes to its view at once; otherwise it is held and handed over later, in order.
  [[nodiscard]] bool admit(View view, Kind kind, Token token);
  // The view's last probe came back (or failed).
  void answered(View view);
  // The view is gone: its held events are dropped, the rest go on.
  void forget(View view);
  [[nodiscard]] bool holding() const { return !held_.empty(); }

 private:
  struct Held {
    View view;
    Kind kind;
    Token token;
  };
  struct ViewState {
    unsigned pointer = 0;      // at least as many of its pointer events as the engine may still hold
    unsigned keys = 0;         // the same for its keys
    bool last_motion = false;  // the last pointer event passed was a motion
    bool button_pending = false;
    bool probing = false;
    // What the probe on its way may retire: only queues that held an event when it was asked for.
    bool probe_pointer = false, probe_keys = false;
  };

  void pass(View view, Kind kind);
  void probe(View view, ViewState& state);
  void drain();
  [[nodiscard]] bool must_wait(const Held& event) const;

  Callbacks callbacks_;
  std::map<View, ViewState> views_;
  std::deque<Held> held_;
  bool draining_ = false;
};

}  // namespace gtk_host
