#pragma once
// The handlers of one tile: they police its navigations and pop-ups off the main thread, in the order the
// engine asked, and report through "browser-navigated:", "browser-nav-blocked:", "browser-loaded:" and
// "browser-new-window-requested:" followed by the label.
#include <optional>
#include <string>

#include "browser/site_lock.h"
#include "browser/tile_context.h"

[[nodiscard]] host::TileHandlers make_tile_handlers(BrowserContext context, const std::string& label,
                                                    const std::optional<ResolvedSiteLock>& lock, bool effective_allow_local);

// A URL as the URL parser writes it; the text unchanged when it does not parse.
[[nodiscard]] std::string normal_url_text(const std::string& url);
