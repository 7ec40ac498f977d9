#pragma once
// The order of a window's input across its web views, without GTK. The engine sends a view's pointer
// events to its web process in a queue of their own and its keys in another, so a key typed right after a
// click could reach the page before the click. Here a key that follows a button press or release on a
// view waits until that view's page has handled every button event passed to it before, and a button
// event that follows keys waits in the same way for those keys. Every later event of the window waits
// behind a held one, so that nothing overtakes anything. A key with no button event pending goes through
// at once, and pointer motion never waits for anything but a held event before it.
//
// What the page has handled is learnt through "probes", asked for here and answered by the caller: a
// probe answers once the page has handled every button and key event passed to its view before the probe
// was asked for. One probe at a time per view; a new one follows while events passed remain unconfirmed.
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
    std::function<void(View)> probe;           // ask the view's page to answer once it has handled them
    std::function<void(View, Token)> deliver;  // hand a held event to its view now
    std::function<void(Token)> drop;           // a held event that is never delivered
  };

  explicit InputOrder(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

  // Whether the event goes to its view at once; otherwise it is held and handed over later, in order.
  [[nodiscard]] bool admit(View view, Kind kind, Token token);
  // The view's last probe came back (or gave up).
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
    uint64_t passed = 0;       // button and key events passed, numbered from 1
    uint64_t handled = 0;      // the page has handled those up to this number
    uint64_t last_button = 0;  // the number of the last button event passed
    uint64_t last_key = 0;
    uint64_t probed = 0;  // what the probe on its way confirms
    bool probing = false;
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
