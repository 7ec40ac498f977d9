/*
 * Guards for the tile commands: one tests a label's shape, the other whether a tile carries that
 * label now.
 */
#include "browser/tile_steps.h"

#include "browser/tile_label.h"

namespace tiles {

Status check_label(std::string_view label) {
  if (!is_tile_label(label)) return fail(tile_target_text);
  return {};
}

Status require_tile(BrowserContext& context, const std::string& label) {
  if (!context.host.tile_exists(label)) return fail("Webview not found");
  return {};
}

}  // namespace tiles
