#pragma once
// The label of a browser tile's web view: "bw-", 8 of 0-9a-f, "-", 8 more.
#include <string_view>

inline constexpr const char* tile_target_text = "Browser command target is not an Elvora browser webview.";

[[nodiscard]] constexpr bool is_tile_label(std::string_view label) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (label.size() != 20 || label.substr(0, 3) != "bw-" || label[11] != '-') return false;
  for (size_t i = 3; i < 20; ++i)
    if (i != 11 && !hex(label[i])) return false;
  return true;
}
