#include "platform/gtk/x11_focus.h"

#include <optional>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace gtk_host {
namespace {

#ifdef GDK_WINDOWING_X11
// Whether the server's input focus is the window or one inside it; nullopt when the focus follows the
// pointer or cannot be read.
std::optional<bool> server_focus_inside(GdkWindow* window) {
  GdkDisplay* gdk_display = gdk_window_get_display(window);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const Window own = GDK_WINDOW_XID(window);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return std::nullopt;
  // The focus may sit on a child of the toplevel; a window destroyed meanwhile must not end the program.
  gdk_x11_display_error_trap_push(gdk_display);
  std::optional<bool> inside = false;
  while (focus != None) {
    if (focus == own) {
      inside = true;
      break;
    }
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) {
      inside = std::nullopt;
      break;
    }
    if (children) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0) return std::nullopt;
  return inside;
}
#endif

}  // namespace

bool holds_keyboard_focus(GtkWidget* toplevel) {
  if (gtk_window_is_active(GTK_WINDOW(toplevel))) return true;
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (window && GDK_IS_X11_WINDOW(window) && gtk_widget_get_visible(toplevel))
    return server_focus_inside(window).value_or(false);
#endif
  return false;
}

}  // namespace gtk_host
