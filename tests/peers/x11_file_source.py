#!/usr/bin/python3
"""A desktop peer for end-to-end tests under X11.

  x11_file_source.py clipboard IMAGE   owns the clipboard with IMAGE as image data until ended
  x11_file_source.py clipboard-text T  owns the clipboard with the text T until ended
  x11_file_source.py drag FILE...      shows a window "Drag Source" whose button drags FILE... as a uri-list
  x11_file_source.py read-image OUT    writes the clipboard's image to OUT as PNG, prints "image WxH" or "none"

Prints "ready" once it serves, so the test knows when to go on.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkPixbuf, Gio, GLib, Gtk  # noqa: E402


def ready():
    print("ready", flush=True)
    return False


def serve_clipboard(image_path):
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    clipboard.set_image(GdkPixbuf.Pixbuf.new_from_file(image_path))
    clipboard.store()
    GLib.idle_add(ready)


def serve_clipboard_text(text):
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    clipboard.set_text(text, -1)
    GLib.idle_add(ready)


def serve_drag(paths):
    uris = [Gio.File.new_for_path(path).get_uri() for path in paths]
    window = Gtk.Window(title="Drag Source")
    window.set_default_size(160, 80)
    window.move(0, 0)
    button = Gtk.Button(label="files")
    button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    button.drag_source_add_uri_targets()
    button.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))
    window.add(button)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    GLib.timeout_add(300, ready)


def read_image(out_path):
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def received(_clipboard, pixbuf):
        if pixbuf is None:
            print("none", flush=True)
        else:
            pixbuf.savev(out_path, "png", [], [])
            print(f"image {pixbuf.get_width()}x{pixbuf.get_height()}", flush=True)
        Gtk.main_quit()

    clipboard.request_image(received)


def main():
    mode, *rest = sys.argv[1:]
    if mode == "clipboard":
        serve_clipboard(rest[0])
    elif mode == "clipboard-text":
        serve_clipboard_text(rest[0])
    elif mode == "drag":
        serve_drag(rest)
    elif mode == "read-image":
        read_image(rest[0])
    else:
        sys.exit(f"unknown mode {mode}")
    Gtk.main()


if __name__ == "__main__":
    main()
