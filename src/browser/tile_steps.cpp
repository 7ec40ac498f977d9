#include "browser/tile_steps.h"

namespace {

constexpr const char* tile_target_text = "Browser command target is not an Elvora browser webview.";

}  // namespace

namespace tiles {

Status check_label(std::string_view label) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  bool ok = label.size() == 20 && label.substr(0, 3) == "bw-" && label[11] == '-';
  for (size_t i = 3; ok && i < 20; ++i)
    if (i != 11 && !hex(label[i])) ok = false;
  if (!ok) return fail(tile_target_text);
  return {};
}

Status require_tile(BrowserContext& context, const std::string& label) {
  if (!context.host.tile_exists(label)) return fail("Webview not found");
  return {};
}

}  // namespace tiles
