#pragma once
// Kept apart because Xlib's headers define macros (Status, None, ...) that clash with ours.
#include <gtk/gtk.h>

namespace gtk_host {

// Whether the keyboard focus lies in `toplevel`. A key grab, such as the one that fires a global
// shortcut, takes GTK's own focus flag away while the key is down, so GTK alone would answer false
// exactly when the shortcut asks; on X11 the server's input focus, which a grab leaves in place, is
// asked as well.
[[nodiscard]] bool holds_keyboard_focus(GtkWidget* toplevel);

}  // namespace gtk_host
