/*
 * Checks which host calls show_main_window makes, and in what order, with and without a main
 * window.
 */
#include "main/main_window.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_host.h"

TEST(MainWindow, ShowMainWindowRunsAllStepsAndSkipsAMissingWindow) {
  FakeHost host;
  host.windows["main"] = {};
  // The first step fails, yet the five after it must still be made.
  host.failing = {"window_unminimize"};
  show_main_window(host);
  std::vector<std::string> expected = {"window_unminimize:main", "window_show:main", "window_set_focus:main",
                                       "window_set_focus:main", "window_force_foreground:main", "webview_focus:main"};
  EXPECT_EQ(host.take_calls(), expected);
  host.windows.erase("main");
  show_main_window(host);
  EXPECT_TRUE(host.take_calls().empty());
}
