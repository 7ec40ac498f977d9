/*
 * Turns shortcut texts into one normal form, keeps that form in the settings and registers it with
 * the host. Every text, typed or stored, goes through the same parser, so shortcuts can be
 * compared as plain strings. The active value remembers what was last registered; it is needed to
 * unregister that shortcut before the next one and to tell whether the stored one is in force. Its
 * lock and the database lock are released before the host is asked to register anything.
 */
#include "capture/capture_shortcut.h"

#include <fmt/format.h>

#include <vector>

#include "capture/capture_window.h"
#include "core/text.h"
#include "core/utf8.h"
#include "storage/app_settings.h"

namespace {

constexpr const char* default_capture_shortcut = "Ctrl+Shift+I";
constexpr const char* capture_shortcut_setting = "capture_shortcut";
// Counted in code points after outer whitespace is trimmed, not in bytes.
constexpr std::size_t capture_shortcut_max_length = 48;

// One spelling and the name it is turned into. The accepted form must be upper case, because input
// is upper-cased before the comparison.
struct KeyName {
  std::string_view accepted;
  std::string_view canonical;
};

// Several spellings may share a canonical name, which is how "Ctrl+Control+I" is caught as a
// repeated key.
constexpr KeyName key_names[] = {
    {"CTRL", "Ctrl"},        {"CONTROL", "Ctrl"},         {"SHIFT", "Shift"},         {"ALT", "Alt"},
    {"OPTION", "Alt"},       {"CMD", "Cmd"},              {"COMMAND", "Cmd"},         {"META", "Cmd"},
    {"SUPER", "Cmd"},        {"SPACE", "Space"},          {"SPACEBAR", "Space"},      {"ESC", "Escape"},
    {"ESCAPE", "Escape"},    {"ENTER", "Enter"},          {"RETURN", "Enter"},        {"DEL", "Delete"},
    {"DELETE", "Delete"},    {"TAB", "Tab"},              {"BACKSPACE", "Backspace"}, {"UP", "ArrowUp"},
    {"ARROWUP", "ArrowUp"},  {"DOWN", "ArrowDown"},       {"ARROWDOWN", "ArrowDown"}, {"LEFT", "ArrowLeft"},
    {"ARROWLEFT", "ArrowLeft"}, {"RIGHT", "ArrowRight"},  {"ARROWRIGHT", "ArrowRight"},
};

// Expects a canonical name: "CONTROL" or "ctrl" would not be recognised.
bool is_modifier(std::string_view name) {
  return name == "Ctrl" || name == "Shift" || name == "Alt" || name == "Cmd";
}

// Tries the table first, then upper-cases a single character, so "i" gives "I". Any longer name
// not in the table, such as "f5", keeps its spelling and is left for the host to judge. A blank
// part comes back empty.
std::string canonical_part(std::string_view raw) {
  std::string_view part = trim_whitespace(raw);
  std::string upper = ascii_upper(part);
  for (const KeyName& k : key_names)
    if (upper == k.accepted) return std::string(k.canonical);
  if (count_code_points(part) == 1) return upper;
  return std::string(part);
}

}  // namespace

Json to_json(const CaptureShortcutStatus& status) {
  return Json{{"shortcut", status.shortcut},
              {"registered", status.registered},
              {"error", or_null(status.error)}};
}

// Splits at each "+", normalises the parts and joins them again in the order typed, so
// "Shift+Ctrl+I" and "Ctrl+Shift+I" stay different texts. In "ctrl + shift + i" the signs at 5 and
// 13 give "Ctrl", "Shift" and, from the rest, "I". The host's own parser has the last word on the
// result.
Result<std::string> detail::parse_capture_shortcut(Host& host, std::string_view text) {
  static const std::string need_both = "Choose at least one modifier and one key.";
  std::string_view trimmed = trim_whitespace(text);
  if (trimmed.empty()) return fail(need_both);
  if (count_code_points(trimmed) > capture_shortcut_max_length)
    return fail(fmt::format("Shortcut is too long. Use {} characters or fewer.", capture_shortcut_max_length));

  std::vector<std::string> modifiers;
  std::vector<std::string> seen;
  std::optional<std::string> key;
  size_t start = 0;
  for (;;) {
    size_t plus = trimmed.find('+', start);
    std::string part = canonical_part(trimmed.substr(start, plus == std::string_view::npos ? plus : plus - start));
    // Also refuses the plus sign itself as a key: "Ctrl++" has nothing between its two signs.
    if (part.empty()) return fail("Shortcut has an empty key.");
    // Compared in lower case because names outside the table keep their spelling: "f5" and "F5"
    // are the same key.
    std::string lower = ascii_lower(part);
    for (const std::string& earlier : seen)
      if (earlier == lower) return fail("Shortcut cannot repeat the same key.");
    seen.push_back(lower);
    if (is_modifier(part)) {
      if (key) return fail("Modifier keys must come before the final key.");
      modifiers.push_back(part);
    } else {
      if (key) return fail("Use one final key for the shortcut.");
      key = part;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Catches a key alone, such as "I", and modifiers alone, such as "Ctrl+Shift".
  if (!key || modifiers.empty()) return fail(need_both);
  std::string joined = fmt::format("{}+{}", fmt::join(modifiers, "+"), *key);
  if (auto parsed = host.shortcut_parse(joined); !parsed) return fail("Unsupported shortcut: " + parsed.error());
  return joined;
}

std::string read_capture_shortcut_setting(Host& host, Guarded<Database>& db) {
  std::optional<std::string> stored;
  {
    auto held = db.lock();
    if (!held) return default_capture_shortcut;
    auto value = get_app_setting(**held, capture_shortcut_setting);
    // A failed read leaves this empty, just as a missing setting does, and both lead to the
    // default.
    if (value) stored = *value;
  }
  if (!stored) return default_capture_shortcut;
  return detail::parse_capture_shortcut(host, *stored).value_or(default_capture_shortcut);
}

CaptureShortcutStatus register_capture_shortcut(Host& host, ActiveCaptureShortcut& active, std::string_view text) {
  auto parsed = detail::parse_capture_shortcut(host, text);
  // Returns before anything is unregistered, so a refused text leaves the earlier shortcut as it
  // was.
  if (!parsed) return {default_capture_shortcut, false, parsed.error()};
  const std::string& shortcut = *parsed;

  std::optional<std::string> remembered;
  // Copies the text and lets the lock go at once, so it is not held during the host calls below.
  if (auto held = active.lock()) remembered = **held;
  if (remembered) {
    // The host is asked too, since the remembered text alone does not prove that the registration
    // still stands.
    if (*remembered == shortcut && host.shortcut_is_registered(shortcut)) return {shortcut, true, std::nullopt};
    // A failure here is only logged, and the new shortcut is tried all the same.
    if (auto gone = host.shortcut_unregister(*remembered); !gone)
      fmt::print(stderr, "[capture-shortcut] Failed to unregister {}: {}\n", *remembered, gone.error());
  }
  // The callback keeps a reference to the host, which must outlive the registration. It acts on
  // the press only; acting on the release too would toggle the window twice for one stroke.
  auto registered = host.shortcut_register(shortcut, [&host](bool pressed) {
    if (pressed) toggle_capture_window(host);
  });
  if (registered) {
    if (auto held = active.lock()) **held = shortcut;
    return {shortcut, true, std::nullopt};
  }
  // Forgets the earlier shortcut, so that get_capture_shortcut does not report it as registered.
  if (auto held = active.lock()) (*held)->reset();
  fmt::print(stderr, "[capture-shortcut] Failed to register {}: {}\n", shortcut, registered.error());
  return {shortcut, false, registered.error()};
}

Result<CaptureShortcutStatus> get_capture_shortcut(Host& host, Guarded<Database>& db, ActiveCaptureShortcut& active) {
  std::string stored = read_capture_shortcut_setting(host, db);
  auto held = TRY(active.lock());
  // Compares with the setting as it is now, so a setting changed without a new registration shows
  // as not registered. The reason for an earlier failure is not kept.
  bool registered = held->has_value() && **held == stored;
  return CaptureShortcutStatus{stored, registered, std::nullopt};
}

Result<CaptureShortcutStatus> set_capture_shortcut(Host& host, Guarded<Database>& db, ActiveCaptureShortcut& active,
                                                   std::string_view text) {
  // A refused text fails the call here, before the setting is touched.
  std::string shortcut = TRY(detail::parse_capture_shortcut(host, text));
  {
    auto held = TRY(db.lock());
    // Saved before it is registered, so the choice stays stored even if the host refuses it; that
    // refusal comes back in the status, not as a failed call.
    TRY(set_app_setting(*held, capture_shortcut_setting, shortcut));
  }
  return register_capture_shortcut(host, active, shortcut);
}
