// Synthetic input for the DevTools methods Input.dispatchMouseEvent and Input.dispatchKeyEvent: GDK events
// with a device (and a hardware keycode for keys), sent to the view's own window.
#include <fmt/format.h>

#include <cctype>
#include <cstdlib>
#include <map>

#include "platform/gtk/browser_devtools.h"
#include "platform/gtk/browser_tiles.h"

namespace gtk_host {
namespace {

// Translates the DevTools bits Alt 1, Control 2, Meta 4 and Shift 8 into GDK masks. A value of 10
// is 2 + 8 and gives Control with Shift.
GdkModifierType modifier_state(const Json& params) {
  int bits = params.value("modifiers", 0);
  int state = 0;
  if (bits & 1) state |= GDK_MOD1_MASK;
  if (bits & 2) state |= GDK_CONTROL_MASK;
  if (bits & 4) state |= GDK_META_MASK;
  if (bits & 8) state |= GDK_SHIFT_MASK;
  return static_cast<GdkModifierType>(state);
}

// Gives the default seat's keyboard or pointer, or null when the display has no seat.
GdkDevice* seat_device(GtkWidget* widget, bool keyboard) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat ? (keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat)) : nullptr;
}

}  // namespace

// Builds a single GDK event from the parameters and hands it to GTK. Unsupported types and buttons
// return before an event is allocated, so those paths have nothing to free.
Status dispatch_mouse(WebKitWebView* view, const Json& params) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return fail("The tile is not on screen.");
  const std::string type = params.value("type", "");
  const double zoom = webkit_web_view_get_zoom_level(view);
  // Page coordinates become widget coordinates: x = 100 at a zoom level of 1.5 lands at 150.
  const double x = params.value("x", 0.0) * zoom, y = params.value("y", 0.0) * zoom;
  const std::string button = params.value("button", "none");
  // GDK's button numbers. Zero stands for a name with no mapping and is refused for presses and
  // releases only; moves and wheel turns ignore it.
  const guint number = button == "left" ? 1 : button == "middle" ? 2 : button == "right" ? 3 : 0;
  gint origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  GdkModifierType state = modifier_state(params);
  int buttons = params.value("buttons", 0);
  // These are the buttons held down during the event. DevTools counts right as 2 and middle as 4,
  // while GDK's button 2 is the middle one and 3 the right, so the last two cross over.
  if (buttons & 1) state = static_cast<GdkModifierType>(state | GDK_BUTTON1_MASK);
  if (buttons & 2) state = static_cast<GdkModifierType>(state | GDK_BUTTON3_MASK);
  if (buttons & 4) state = static_cast<GdkModifierType>(state | GDK_BUTTON2_MASK);
  GdkEvent* event = nullptr;
  if (type == "mousePressed" || type == "mouseReleased") {
    if (!number) return fail(fmt::format("Input.dispatchMouseEvent: the button '{}' is not supported", button));
    // A clickCount of 2 sends the double-press event type; other counts, 3 included, send a plain
    // press.
    event = gdk_event_new(type == "mousePressed" ? (params.value("clickCount", 1) == 2 ? GDK_2BUTTON_PRESS : GDK_BUTTON_PRESS)
                                                 : GDK_BUTTON_RELEASE);
    event->button.button = number;
    event->button.x = x;
    event->button.y = y;
    // Root coordinates are the window's origin on the screen plus the position within the window.
    event->button.x_root = origin_x + x;
    event->button.y_root = origin_y + y;
    event->button.state = state;
    event->button.time = GDK_CURRENT_TIME;
  } else if (type == "mouseMoved") {
    event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.x = x;
    event->motion.y = y;
    event->motion.x_root = origin_x + x;
    event->motion.y_root = origin_y + y;
    event->motion.state = state;
    event->motion.time = GDK_CURRENT_TIME;
  } else if (type == "mouseWheel") {
    event = gdk_event_new(GDK_SCROLL);
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    // Pixels are scaled to GDK's smooth scroll units: a delta of 100 becomes 2.0.
    event->scroll.delta_x = params.value("deltaX", 0.0) / 50.0;
    event->scroll.delta_y = params.value("deltaY", 0.0) / 50.0;
    event->scroll.x = x;
    event->scroll.y = y;
    event->scroll.x_root = origin_x + x;
    event->scroll.y_root = origin_y + y;
    event->scroll.state = state;
    event->scroll.time = GDK_CURRENT_TIME;
  } else {
    return fail(fmt::format("Input.dispatchMouseEvent: the type '{}' is not supported", type));
  }
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
  event->any.window = GDK_WINDOW(g_object_ref(window));
  GdkDevice* device = seat_device(widget, false);
  gdk_event_set_device(event, device);
  gdk_event_set_source_device(event, device);
  // The handlers run inside this call, which is why the event can be freed right after it.
  gtk_main_do_event(event);
  gdk_event_free(event);
  return {};
}

namespace {

// Turns a DevTools key into a GDK keyval by trying named keys, then function keys, then a single
// character. Zero means that nothing matched.
guint keyval_for(const std::string& key, const std::string& text) {
  static const std::map<std::string, guint, std::less<>> named = {
      {"Enter", GDK_KEY_Return}, {"Tab", GDK_KEY_Tab}, {"Backspace", GDK_KEY_BackSpace}, {"Escape", GDK_KEY_Escape},
      {"Delete", GDK_KEY_Delete}, {"ArrowLeft", GDK_KEY_Left}, {"ArrowRight", GDK_KEY_Right}, {"ArrowUp", GDK_KEY_Up},
      {"ArrowDown", GDK_KEY_Down}, {"Home", GDK_KEY_Home}, {"End", GDK_KEY_End}, {"PageUp", GDK_KEY_Page_Up},
      {"PageDown", GDK_KEY_Page_Down}, {"Shift", GDK_KEY_Shift_L}, {"Control", GDK_KEY_Control_L}, {"Alt", GDK_KEY_Alt_L},
      {"Meta", GDK_KEY_Meta_L}, {"Insert", GDK_KEY_Insert}, {" ", GDK_KEY_space},
  };
  if (auto it = named.find(key); it != named.end()) return it->second;
  // "F5" parses as 5 and gives GDK_KEY_F1 + 4. A lone "F" is too short for this test and is
  // handled below as a letter.
  if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]))) {
    int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 24) return GDK_KEY_F1 + n - 1;
  }
  // The key wins when it is exactly one character; a longer unknown name falls back to the text.
  // Length is counted in characters, so an accented letter of two bytes still counts as one.
  const std::string& source = !key.empty() && g_utf8_strlen(key.c_str(), -1) == 1 ? key : text;
  if (!source.empty() && g_utf8_strlen(source.c_str(), -1) == 1) return gdk_unicode_to_keyval(g_utf8_get_char(source.c_str()));
  return 0;
}

// Sends the event to the toplevel's window, from where GTK passes it to the focused widget. The
// caller must therefore have focused the view first.
void send_key(WebKitWebView* view, guint keyval, GdkModifierType state, bool press) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window) return;
  GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.time = GDK_CURRENT_TIME;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(toplevel)), keyval, &keys, &count) &&
      count > 0) {
    // The first keymap entry that produces the keyval supplies the hardware code and group. If the
    // layout has none, both stay zero and the event goes out with the keyval alone.
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  GdkDevice* device = seat_device(toplevel, true);
  gdk_event_set_device(event, device);
  gdk_event_set_source_device(event, device);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

Status dispatch_key(WebKitWebView* view, TileView* tile, const Json& params) {
  const std::string type = params.value("type", "");
  const std::string key = params.value("key", "");
  const std::string text = params.value("text", "");
  const GdkModifierType state = modifier_state(params);
  guint keyval = keyval_for(key, text);
  // A "char" event is let through here because it takes its keyval from the text further down.
  if (!keyval && type != "char") return fail(fmt::format("Input.dispatchKeyEvent: the key '{}' is not supported", key));
  // Keys go where the user's would: to the focused view. A view that cannot take the focus would leave
  // them to the app's own page, so they are refused instead.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(toplevel) || gtk_window_get_focus(GTK_WINDOW(toplevel)) != GTK_WIDGET(view))
    return fail("The page cannot take keys now.");
  // The tile's accelerators are the user's shortcuts into the app: synthetic keys go to the page only.
  if (tile) tile->synthetic_keys = true;
  // Clears the mark on every way out, the failing returns included. The mark has to stand while
  // send_key runs, because on_key_press reads it during delivery.
  struct Unmark {
    TileView* tile;
    ~Unmark() {
      if (tile) tile->synthetic_keys = false;
    }
  } unmark{tile};
  if (type == "keyDown" || type == "rawKeyDown") {
    send_key(view, keyval, state, true);
    // Remembered so that a following "char" for the same key does not type it twice; "keyUp"
    // forgets it.
    if (tile) tile->pressed_keyval = keyval;
  } else if (type == "keyUp") {
    send_key(view, keyval, state, false);
    if (tile) tile->pressed_keyval.reset();
  } else if (type == "char") {
    // After a "rawKeyDown" of "a", a "char" with the text "a" gives the same keyval and sends
    // nothing. Without a matching press, it sends a press and a release itself.
    guint typed = keyval_for(text, text);
    if (!typed) return fail("Input.dispatchKeyEvent: a char event needs one character of text");
    // The press of "rawKeyDown" has typed the character already.
    if (!tile || tile->pressed_keyval != typed) {
      send_key(view, typed, state, true);
      send_key(view, typed, state, false);
    }
  } else {
    return fail(fmt::format("Input.dispatchKeyEvent: the type '{}' is not supported", type));
  }
  return {};
}

}  // namespace gtk_host
