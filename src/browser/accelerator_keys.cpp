/*
 * Names the shortcut for a key and its modifiers, or gives nothing when the combination is not
 * one.
 */
#include "browser/accelerator_keys.h"

std::optional<std::string_view> accelerator_name(TileKey key, bool ctrl, bool shift) {
  // Tested before Ctrl, so F12 matches with or without modifiers.
  if (key == TileKey::f12) return "F12";
  if (!ctrl) return std::nullopt;
  // Ctrl+N without Shift gives nothing.
  if (key == TileKey::n) return shift ? std::optional<std::string_view>("Ctrl+Shift+N") : std::nullopt;
  if (key == TileKey::del) return shift ? std::optional<std::string_view>("Ctrl+Shift+Del") : std::nullopt;
  if (key == TileKey::tab) return shift ? "Ctrl+Shift+Tab" : "Ctrl+Tab";
  // The keys below count only without Shift, so Ctrl+Shift+T gives nothing.
  if (shift) return std::nullopt;
  switch (key) {
    case TileKey::digit0: case TileKey::numpad0: return "Ctrl+0";
    case TileKey::plus: case TileKey::numpad_plus: return "Ctrl+Plus";
    case TileKey::minus: case TileKey::numpad_minus: return "Ctrl+Minus";
    case TileKey::t: return "Ctrl+T";
    case TileKey::w: return "Ctrl+W";
    case TileKey::l: return "Ctrl+L";
    case TileKey::r: return "Ctrl+R";
    case TileKey::p: return "Ctrl+P";
    case TileKey::s: return "Ctrl+S";
    default: return std::nullopt;
  }
}
