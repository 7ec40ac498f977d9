#pragma once
// The modules of the web process of the app's windows: the allocator setting
// (web_allocator/web_allocator_extension.cpp) and the page bridge (page_bridge/page_bridge_extension.cpp).
#include <webkit2/webkit2.h>

namespace gtk_host {

// Gives the context the modules, before its first web process starts, and answers whether it has them.
// Without them (they could not be written out) the pages run on the allocator's defaults and the bridge
// travels as script messages of the isolated world.
[[nodiscard]] bool install_app_web_process_modules(WebKitWebContext* context);

}  // namespace gtk_host
