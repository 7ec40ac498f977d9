/*
 * Gets the time by a round trip to the X server; an X11 window lacking GDK_PROPERTY_CHANGE_MASK
 * would hang it.
 */
#include "platform/gtk/x11_time.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace gtk_host {

guint32 server_time(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
#endif
  return GDK_CURRENT_TIME;
}

}  // namespace gtk_host
