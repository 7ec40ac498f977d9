/*
 * Runs setup_app against an in-memory database and a fake host, then reads back the tray, the
 * registered shortcut and the text written to stderr. A tray failure ends setup with its error,
 * while a shortcut that is already taken is only reported. The paste-temp cleanup is passed in as
 * a function, so each test chooses its result. Tray entries are driven by their id through
 * detail::handle_tray_menu_event.
 */
#include "main/setup.h"

#include <gtest/gtest.h>

#include "main/app_state.h"
#include "platform/fake/fake_host.h"
#include "storage/app_settings.h"

namespace {

struct SetupFixture {
  SetupFixture() : state(Database::open_memory().value(), std::nullopt) {
    EXPECT_TRUE(state.db->lock().value()->exec(
        "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)"));
    for (const char* label : {"main", "capture"}) host.windows[label] = {};
  }
  AppState state;
  FakeHost host;
};

// Gives a cleanup that touches no files and answers a fixed count, ignoring the age it is handed.
PasteTempCleanup counting(uint64_t removed) {
  return [removed](uint64_t) -> Result<uint64_t> { return removed; };
}

}  // namespace

TEST(Setup, BuildsTheTrayAndRegistersTheStoredOrDefaultShortcut) {
  SetupFixture f;
  ASSERT_TRUE(setup_app(f.state, f.host, counting(0)));
  ASSERT_TRUE(f.host.tray.has_value());
  EXPECT_EQ(f.host.tray->tooltip, "Elvora");
  EXPECT_EQ(f.host.tray->icon.width, 32u);
  // 32 rows of 32 pixels at 4 bytes each make 4096.
  EXPECT_EQ(f.host.tray->icon.pixels.size(), 4096u);
  ASSERT_EQ(f.host.tray->items.size(), 4u);
  EXPECT_EQ(f.host.tray->items[0].text, "Home");
  EXPECT_EQ(f.host.tray->items[1].id, "quick_capture");
  EXPECT_TRUE(f.host.tray->items[2].id.empty());
  EXPECT_EQ(f.host.tray->items[3].text, "Quit");
  EXPECT_TRUE(f.host.shortcut_is_registered("Ctrl+Shift+I"));

  SetupFixture g;
  // Stored in lower case, yet looked up below as Alt+Shift+K. The fresh fixture keeps the default
  // shortcut of the first run out of this host.
  ASSERT_TRUE(set_app_setting(*g.state.db->lock().value(), "capture_shortcut", "alt+shift+k"));
  ASSERT_TRUE(setup_app(g.state, g.host, counting(0)));
  EXPECT_TRUE(g.host.shortcut_is_registered("Alt+Shift+K"));
}

TEST(Setup, ARefusedShortcutIsReportedAndStartUpGoesOn) {
  SetupFixture f;
  // No shortcut is stored here, so setup asks for the default, which the host now refuses.
  f.host.taken_shortcuts.insert("Ctrl+Shift+I");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(f.state, f.host, counting(0)));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[capture-shortcut] Startup shortcut Ctrl+Shift+I is not active: The shortcut is already in use"),
            std::string::npos);
}

TEST(Setup, ATrayFailureEndsSetupWithItsError) {
  SetupFixture f;
  f.host.failing.insert("tray_create");
  EXPECT_EQ(setup_app(f.state, f.host, counting(0)).error(), "tray_create failed");
  // A setup that ends at the tray must not leave a shortcut registered.
  EXPECT_FALSE(f.host.shortcut_is_registered("Ctrl+Shift+I"));
}

TEST(Setup, StartupCleanupReportsCountsAndFailures) {
  struct Case {
    Result<uint64_t> answer;
    std::string line;
  } cases[] = {
      {3u, "[paste-temp] Cleaned up 3 stale file(s) on startup\n"},
      {0u, ""},
      {fail("Failed to read paste-temp dir: denied"), "[paste-temp] Startup cleanup failed: Failed to read paste-temp dir: denied\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    // Starts at a value other than the expected age, so a cleanup that is never called fails the
    // last check.
    uint64_t asked = 0;
    detail::startup_paste_temp_cleanup([&](uint64_t age) {
      asked = age;
      return c.answer;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(asked, 86400u);
  }
}

TEST(Setup, TrayEntries) {
  SetupFixture f;
  detail::handle_tray_menu_event(f.state, f.host, "show_dashboard");
  EXPECT_TRUE(f.host.windows["main"].visible);
  f.host.windows["capture"] = {true, false, true};
  detail::handle_tray_menu_event(f.state, f.host, "quick_capture");
  EXPECT_TRUE(f.host.take_events().empty());  // raises, never toggles closed
  detail::handle_tray_menu_event(f.state, f.host, "other");
  // The id "other" belongs to no entry and must not end the program; the exit code stays unset
  // until "quit".
  EXPECT_FALSE(f.host.exit_code.has_value());
  detail::handle_tray_menu_event(f.state, f.host, "quit");
  EXPECT_EQ(f.host.exit_code, 0);
}
