#pragma once
// Kept apart because Xlib's headers define macros (Status, None, ...) that clash with ours.
#include <gdk/gdk.h>

namespace gtk_host {

// The X server's current time for `window`, or GDK_CURRENT_TIME off X11 or without a window.
[[nodiscard]] guint32 server_time(GdkWindow* window);

}  // namespace gtk_host
