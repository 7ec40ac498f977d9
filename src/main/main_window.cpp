/*
 * Brings the main window up step by step, if it exists, ignoring the first three results so the
 * later steps still run.
 */
#include "main/main_window.h"

#include "platform/host.h"
#include "platform/window_raise.h"

void show_main_window(Host& host) {
  if (!host.window_exists("main")) return;
  (void)host.window_unminimize("main");
  (void)host.window_show("main");
  (void)host.window_set_focus("main");
  force_window_to_foreground(host, "main");
}
