#pragma once
// Keeps the input of one window's web views (its page and the browser tiles over it) in the order the
// user made it, by the rules of InputOrder: the views' pointer and key events are looked at before the
// engine takes them, held ones are copied and handed to their view later, and a script in a world of its
// own counts the button and key events each page has handled, which the probes wait for.
#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "platform/gtk/input_order.h"

namespace gtk_host {

class ViewInput {
 public:
  ViewInput();
  ~ViewInput();
  ViewInput(const ViewInput&) = delete;
  ViewInput& operator=(const ViewInput&) = delete;

  // Orders the input of `view` from now on. Connect this before the view's other event handlers, so that
  // they see a held event when it is handed over. `synthetic` (may be null) is the view's flag of keys the
  // host is sending itself: a held key is handed over with the flag as it was when the key came.
  void attach(WebKitWebView* view, bool* synthetic = nullptr);
  // Stops ordering the view's input; its held events are dropped.
  void detach(WebKitWebView* view);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace gtk_host
