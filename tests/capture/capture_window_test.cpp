/*
 * Checks how the capture window is toggled and raised, using a fake host that records its calls
 * and events. Toggling either asks the window to close, through an event, or brings it up. The
 * group context is a guarded value set when the window is shown; the last test covers it,
 * including the case where its lock has become unusable.
 */
#include "capture/capture_window.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_host.h"

namespace {

// One window state and the reaction expected to it: a close event, or a call that shows the
// window.
struct ToggleCase {
  const char* name;
  bool visible, minimized, focused;
  bool focus_query_fails;
  bool expect_close_event;
};

}  // namespace

TEST(CaptureWindow, ToggleClosesOnlyAWindowThatIsUpAndInFront) {
  const ToggleCase cases[] = {
      {"hidden", false, false, false, false, false},
      {"in front", true, false, true, false, true},
      {"behind another window", true, false, false, false, false},
      {"minimised and focused", true, true, true, false, false},
      {"focus unknown", true, false, true, true, false},
  };
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.windows["capture"] = {c.visible, c.minimized, c.focused};
    // The row for this has focused set to true, so the failing query alone makes the window count
    // as not in front.
    if (c.focus_query_fails) host.failing.insert("window_is_focused");
    toggle_capture_window(host);
    auto events = host.take_events();
    auto calls = host.take_calls();
    if (c.expect_close_event) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].name, "capture-close-requested");
      EXPECT_TRUE(events[0].payload.is_null());
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "window_show:capture"), 0);
    } else {
      EXPECT_TRUE(events.empty());
      EXPECT_NE(std::find(calls.begin(), calls.end(), "window_show:capture"), calls.end());
    }
  }
}

TEST(CaptureWindow, RaiseRunsEveryStepInOrderDespiteFailures) {
  FakeHost host;
  // The entry is needed even with default values: without a window of this name, raising makes no
  // calls.
  host.windows["capture"] = {};
  host.failing = {"window_unminimize", "window_show"};
  raise_capture_window(host);
  // The fake records a call even when it fails, so both failing steps appear in the list, followed
  // by the remaining ones.
  std::vector<std::string> expected = {"window_unminimize:capture", "window_show:capture",  "window_center:capture",
                                       "window_set_focus:capture",  "window_set_focus:capture", "window_force_foreground:capture",
                                       "webview_focus:capture"};
  EXPECT_EQ(host.take_calls(), expected);
  EXPECT_TRUE(host.take_events().empty());
}

TEST(CaptureWindow, MissingWindowDoesNothing) {
  FakeHost host;
  toggle_capture_window(host);
  raise_capture_window(host);
  EXPECT_TRUE(host.take_calls().empty());
}

TEST(CaptureGroupContext, StoresWhatIsGivenAndFailsWhenUnusable) {
  FakeHost host;
  CaptureGroupContext context;
  host.windows["capture"] = {};
  show_capture_window(host, context, std::string("g1"));
  EXPECT_EQ(get_capture_group_context(context).value(), "g1");
  EXPECT_EQ(get_capture_group_context(context).value(), "g1");  // reading leaves it in place
  show_capture_window(host, context, std::nullopt);
  EXPECT_EQ(get_capture_group_context(context).value(), std::nullopt);
  ASSERT_TRUE(set_capture_group_context(context, "g2"));
  {
    // The inner block releases the guard before the calls below try to take the lock again.
    auto held = context.lock().value();
    held.poison();
  }
  EXPECT_FALSE(set_capture_group_context(context, "g3"));
  EXPECT_FALSE(get_capture_group_context(context));
  // Drops the calls recorded by the earlier shows, so the final check sees just those of the last
  // one.
  host.take_calls();
  show_capture_window(host, context, std::string("g4"));  // still toggles
  EXPECT_FALSE(host.take_calls().empty());
}
