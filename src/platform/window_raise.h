#pragma once
#include "platform/host.h"

// Gives the window the focus, lifts it above other applications' windows and moves the keyboard focus
// into its web view. Every failure is ignored.
inline void force_window_to_foreground(Host& host, std::string_view label) {
  if (host.window_exists(label)) {
    (void)host.window_set_focus(label);
    host.window_force_foreground(label);
  }
  if (host.webview_exists(label)) host.webview_focus(label);
}
