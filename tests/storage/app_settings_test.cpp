/*
 * Checks the settings table through its get, set and delete calls: a second set replaces the value
 * in the same row, keys differ by case, and a missing key reads as an empty optional, while a
 * stored value of the wrong type is an error.
 */
#include "storage/app_settings.h"

#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace {

using AppSettings = StorageTest;

TEST_F(AppSettings, KeepsOneRowPerExactKey) {
  Database& db = open();
  EXPECT_EQ(get_app_setting(db, "capture_shortcut").value(), std::nullopt);
  ASSERT_TRUE(set_app_setting(db, "capture_shortcut", "Ctrl+Shift+I"));
  ASSERT_TRUE(set_app_setting(db, "capture_shortcut", "Ctrl+Alt+K"));
  EXPECT_EQ(get_app_setting(db, "capture_shortcut").value(), "Ctrl+Alt+K");
  EXPECT_EQ(column("SELECT count(*) FROM app_settings"), std::vector<std::string>{"1"});
  EXPECT_EQ(get_app_setting(db, "Capture_Shortcut").value(), std::nullopt);

  ASSERT_TRUE(delete_app_setting(db, "capture_shortcut"));
  // The second delete finds no row and still succeeds.
  ASSERT_TRUE(delete_app_setting(db, "capture_shortcut"));
  EXPECT_EQ(get_app_setting(db, "capture_shortcut").value(), std::nullopt);
}

TEST_F(AppSettings, AValueThatIsNoTextIsAnError) {
  Database& db = open();
  exec("INSERT INTO app_settings VALUES ('n', x'00', 't')");  // a blob is no text
  EXPECT_FALSE(get_app_setting(db, "n"));
}

}  // namespace
