#pragma once
// The tile shortcuts the front end acts on, by key and the state of Ctrl and Shift. Alt is never looked at.
#include <optional>
#include <string_view>

enum class TileKey { f12, tab, n, del, digit0, numpad0, plus, numpad_plus, minus, numpad_minus, t, w, l, r, p, s, other };

// The name sent as "browser-accelerator:<label>" for a key press, or nothing for keys left to the page.
[[nodiscard]] std::optional<std::string_view> accelerator_name(TileKey key, bool ctrl, bool shift);
