/*
 * Tests the path of the capture shortcut from typed text to a registered system shortcut. Text is
 * normalised or refused by the parser, registered with the host, remembered in
 * ActiveCaptureShortcut and stored under "capture_shortcut" in the settings table. These places
 * can disagree, for instance when the system refuses a stored shortcut, and the tests pin down
 * what is reported then. FakeHost records calls, and its sets of unknown keys and taken shortcuts
 * trigger the failures.
 */
#include "capture/capture_shortcut.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_host.h"
#include "storage/app_settings.h"

namespace {

// Gives each test its own host, in-memory database and active shortcut. Only the settings table is
// created, since the shortcut code under test needs no other, and the host gets a "capture" window
// for the shortcut to show.
struct Fixture {
  Fixture() : db(Database::open_memory().value()) {
    EXPECT_TRUE(db.lock().value()->exec(
        "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)"));
    host.windows["capture"] = {};
  }
  FakeHost host;
  Guarded<Database> db;
  ActiveCaptureShortcut active;
};

}  // namespace

TEST(CaptureShortcut, ParseNormalisesOrRefuses) {
  FakeHost host;
  host.unknown_keys.insert("Ctrl+Shift+NoSuchKey");
  // "Ctrl+" is 5 characters, so 44 more make 49, one too many, and 43 make exactly the permitted
  // 48.
  const std::string too_long = "Ctrl+" + std::string(44, 'x');  // 49 characters
  const std::string at_limit = "Ctrl+" + std::string(43, 'x');  // 48 characters
  // Aliases are replaced before repeats are looked for, so "Cmd+Meta+K" repeats a key. The repeat
  // check also wins over the rule of one final key, as "Ctrl+K+k" shows. Modifiers keep their
  // typed order, and a single letter is put in upper case while "f5" stays as typed.
  struct Case {
    std::string input;
    std::string expected;  // a normalised text, or the error
  } cases[] = {
      {"  ctrl + shift + i  ", "Ctrl+Shift+I"},
      {"Shift+Ctrl+K", "Shift+Ctrl+K"},
      {"control+option+space", "Ctrl+Alt+Space"},
      {"super+Esc", "Cmd+Escape"},
      {"ctrl+shift+f5", "Ctrl+Shift+f5"},
      {"cmd+arrowup", "Cmd+ArrowUp"},
      {"K+Ctrl", "Modifier keys must come before the final key."},
      {"Ctrl+K+L", "Use one final key for the shortcut."},
      {"Ctrl+Shift", "Choose at least one modifier and one key."},
      {"K", "Choose at least one modifier and one key."},
      {"   ", "Choose at least one modifier and one key."},
      {"+", "Shortcut has an empty key."},
      {"Ctrl++K", "Shortcut has an empty key."},
      {"Ctrl+K+", "Shortcut has an empty key."},
      {"Cmd+Meta+K", "Shortcut cannot repeat the same key."},
      {"Ctrl+Control+I", "Shortcut cannot repeat the same key."},
      {"Ctrl+K+k", "Shortcut cannot repeat the same key."},
      {too_long, "Shortcut is too long. Use 48 characters or fewer."},
      {at_limit, "Unsupported shortcut: x"},
      {"Ctrl+Shift+NoSuchKey", "Unsupported shortcut: Couldn't recognize \"Ctrl+Shift+NoSuchKey\" as a valid key"},
  };
  // Makes the host refuse the 48-character text, so that its error proves the parser let the
  // length through and asked the host.
  host.unknown_keys.insert("Ctrl+" + std::string(43, 'x'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto parsed = detail::parse_capture_shortcut(host, c.input);
    std::string got = parsed ? *parsed : parsed.error();
    // The expected text of this case is only a marker, because the real message would contain the
    // long key; the prefix alone is compared.
    if (c.expected.rfind("Unsupported shortcut: x", 0) == 0) {
      EXPECT_EQ(got.rfind("Unsupported shortcut: ", 0), 0u);  // passed the length check
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(CaptureShortcut, RegistrationReplacesThePreviousShortcut) {
  Fixture f;
  auto first = register_capture_shortcut(f.host, f.active, "Ctrl+Shift+I");
  EXPECT_TRUE(first.registered);
  // The guard returned by lock() is a temporary that ends with its statement, so the next
  // registration can take the lock again.
  EXPECT_EQ(**f.active.lock(), "Ctrl+Shift+I");

  f.host.take_calls();
  // The comparison with the active shortcut uses the normalised text, so a different spelling of
  // the same keys is no change.
  auto same = register_capture_shortcut(f.host, f.active, "ctrl+shift+i");
  EXPECT_TRUE(same.registered);
  EXPECT_TRUE(f.host.take_calls().empty());  // nothing unregistered or registered again

  auto next = register_capture_shortcut(f.host, f.active, "Alt+K");
  EXPECT_TRUE(next.registered);
  EXPECT_FALSE(f.host.shortcut_is_registered("Ctrl+Shift+I"));
  EXPECT_TRUE(f.host.shortcut_is_registered("Alt+K"));

  auto invalid = register_capture_shortcut(f.host, f.active, "K+Alt");
  // For text that cannot be parsed, the result names the default shortcut and not the one still
  // active, together with the error.
  EXPECT_EQ(invalid.shortcut, "Ctrl+Shift+I");
  EXPECT_FALSE(invalid.registered);
  EXPECT_EQ(invalid.error, "Modifier keys must come before the final key.");
  EXPECT_TRUE(f.host.shortcut_is_registered("Alt+K"));  // the active one keeps working

  f.host.taken_shortcuts.insert("Ctrl+J");
  auto taken = register_capture_shortcut(f.host, f.active, "Ctrl+J");
  EXPECT_FALSE(taken.registered);
  EXPECT_EQ(taken.error, "The shortcut is already in use by another application.");
  // The old shortcut is released before the new one is tried and is not restored on failure, so
  // afterwards none is active.
  EXPECT_FALSE(f.host.shortcut_is_registered("Alt+K"));
  EXPECT_EQ(*f.active.lock().value(), std::nullopt);
}

TEST(CaptureShortcut, SetStoresEvenWhenTheSystemRefusesAndGetReportsIt) {
  Fixture f;
  // With nothing stored, the default is reported, but as not registered: reading the setting does
  // not register it.
  EXPECT_EQ(to_json(get_capture_shortcut(f.host, f.db, f.active).value()),
            (Json{{"shortcut", "Ctrl+Shift+I"}, {"registered", false}, {"error", nullptr}}));

  f.host.taken_shortcuts.insert("Ctrl+Alt+N");
  // A refusal by the system is part of a successful result, and the choice is stored in normalised
  // form all the same. Text that does not parse is a real error and leaves the stored value alone,
  // as checked further down.
  auto set = set_capture_shortcut(f.host, f.db, f.active, " ctrl+alt+n ").value();
  EXPECT_FALSE(set.registered);
  EXPECT_TRUE(set.error.has_value());
  EXPECT_EQ(get_app_setting(*f.db.lock().value(), "capture_shortcut").value(), "Ctrl+Alt+N");
  auto got = get_capture_shortcut(f.host, f.db, f.active).value();
  EXPECT_EQ(got.shortcut, "Ctrl+Alt+N");
  EXPECT_FALSE(got.registered);
  // The reason for the refusal is given once, by the call that met it; reading the state later
  // reports only that the shortcut is not registered.
  EXPECT_EQ(got.error, std::nullopt);

  EXPECT_EQ(set_capture_shortcut(f.host, f.db, f.active, "Ctrl").error(), "Choose at least one modifier and one key.");
  EXPECT_EQ(get_app_setting(*f.db.lock().value(), "capture_shortcut").value(), "Ctrl+Alt+N");

  auto ok = set_capture_shortcut(f.host, f.db, f.active, "Ctrl+Alt+M").value();
  EXPECT_TRUE(ok.registered);
  EXPECT_TRUE(get_capture_shortcut(f.host, f.db, f.active).value().registered);
}

TEST(CaptureShortcut, StoredInvalidTextFallsBackToTheDefaultWithoutRewriting) {
  Fixture f;
  // Written straight to the table, because set_capture_shortcut would refuse this text.
  ASSERT_TRUE(set_app_setting(*f.db.lock().value(), "capture_shortcut", "K+Ctrl"));
  EXPECT_EQ(read_capture_shortcut_setting(f.host, f.db), "Ctrl+Shift+I");
  EXPECT_EQ(get_app_setting(*f.db.lock().value(), "capture_shortcut").value(), "K+Ctrl");
}

TEST(CaptureShortcut, OnlyThePressToggles) {
  Fixture f;
  ASSERT_TRUE(register_capture_shortcut(f.host, f.active, "Ctrl+Shift+I").registered);
  f.host.take_calls();
  // The flag tells a press from a release. Reacting to both would toggle the window twice for one
  // keystroke.
  f.host.press_shortcut("Ctrl+Shift+I", false);
  EXPECT_TRUE(f.host.take_calls().empty());
  f.host.press_shortcut("Ctrl+Shift+I", true);
  auto calls = f.host.take_calls();
  // Searches among the recorded calls instead of comparing the full list, so showing the window
  // may involve other host calls as well.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "window_show:capture"), calls.end());
}
