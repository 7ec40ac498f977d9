#pragma once
// The allocator setting of the app windows' web process (see web_allocator/web_allocator_extension.cpp).
#include <webkit2/webkit2.h>

namespace gtk_host {

// Gives the context the module, before its first web process starts. Without it (the module could not
// be written out) the pages run as they would, on the allocator's defaults.
void install_web_allocator(WebKitWebContext* context);

}  // namespace gtk_host
