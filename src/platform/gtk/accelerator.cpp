/*
 * Turns a shortcut such as "Ctrl+Shift+ArrowUp" into GTK's form, "<Ctrl><Shift>Up". The text is
 * split at the plus signs; the leading parts are looked up as modifiers and the last one as a key,
 * and GTK then parses the result as a final check. A part that is not recognized gives an error.
 */
#include "platform/gtk/accelerator.h"

#include <fmt/format.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <array>
#include <optional>
#include <vector>

#include "core/text.h"
#include "core/utf8.h"

namespace gtk_host {
namespace {

struct Name {
  std::string_view ours, gdk;
};

constexpr std::array modifiers = {
    Name{"Ctrl", "<Ctrl>"},
    Name{"Shift", "<Shift>"},
    Name{"Alt", "<Alt>"},
    Name{"Cmd", "<Super>"},
};

// Browser key names (KeyboardEvent.key) whose GDK names differ.
constexpr std::array key_names = {
    Name{"Space", "space"},          Name{"Escape", "Escape"},       Name{"Enter", "Return"},
    Name{"Delete", "Delete"},        Name{"Tab", "Tab"},             Name{"Backspace", "BackSpace"},
    Name{"ArrowUp", "Up"},           Name{"ArrowDown", "Down"},      Name{"ArrowLeft", "Left"},
    Name{"ArrowRight", "Right"},     Name{"PageUp", "Page_Up"},      Name{"PageDown", "Page_Down"},
    Name{"Home", "Home"},            Name{"End", "End"},             Name{"Insert", "Insert"},
    Name{"PrintScreen", "Print"},    Name{"ScrollLock", "Scroll_Lock"}, Name{"Pause", "Pause"},
    Name{"ContextMenu", "Menu"},     Name{"NumLock", "Num_Lock"},    Name{"CapsLock", "Caps_Lock"},
};

// Keeps empty parts, so "Ctrl+" gives "Ctrl" and "". There is at least one part even for empty
// text, which parts.back() relies on.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

// "F1".."F35" in any case.
std::optional<std::string> function_key(std::string_view key) {
  // Checks only the shape: "f5" becomes "F5", and "F99" passes too and is left to the GTK parse.
  if (key.size() < 2 || key.size() > 3 || (key[0] != 'F' && key[0] != 'f')) return std::nullopt;
  for (char c : key.substr(1))
    if (c < '0' || c > '9') return std::nullopt;
  return "F" + std::string(key.substr(1));
}

// Tries the table first, ignoring case, then function keys, single characters and last GDK's own
// names, which must match in case.
Result<std::string> gdk_key_name(std::string_view key) {
  for (const Name& name : key_names)
    if (ascii_lower(name.ours) == ascii_lower(key)) return std::string(name.gdk);
  if (auto f = function_key(key)) return *f;
  if (count_code_points(key) == 1) {
    // GLib answers -1 or -2 for invalid or incomplete UTF-8; both become key value 0 and end in
    // the error. A valid character gets its GDK name, for example "," becomes "comma".
    gunichar c = g_utf8_get_char_validated(key.data(), static_cast<gssize>(key.size()));
    guint keyval = c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ? 0 : gdk_unicode_to_keyval(c);
    if (const char* name = keyval ? gdk_keyval_name(keyval) : nullptr) return std::string(name);
  } else if (gdk_keyval_from_name(std::string(key).c_str()) != GDK_KEY_VoidSymbol) {
    return std::string(key);
  }
  return fail(fmt::format("unknown key \"{}\"", key));
}

}  // namespace

Result<std::string> to_gtk_accelerator(std::string_view shortcut) {
  std::vector<std::string_view> parts = split_plus(shortcut);
  std::string accelerator;
  // Stops before the last part, which is the key; "F5" alone has no modifiers.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view part = trim_whitespace(parts[i]);
    const Name* found = nullptr;
    for (const Name& m : modifiers)
      if (ascii_lower(m.ours) == ascii_lower(part)) found = &m;
    if (!found) return fail(fmt::format("unknown modifier \"{}\"", part));
    accelerator += found->gdk;
  }
  std::string_view key = trim_whitespace(parts.back());
  if (key.empty()) return fail("missing key");
  accelerator += TRY(gdk_key_name(key));

  guint keyval = 0;
  GdkModifierType mods{};
  // GTK reports a failed parse by setting the key value to 0. The parsed values serve only this
  // check; the text is what is returned.
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &mods);
  if (keyval == 0) return fail(fmt::format("unknown key \"{}\"", key));
  return accelerator;
}

}  // namespace gtk_host
