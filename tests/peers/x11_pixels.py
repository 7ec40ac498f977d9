#!/usr/bin/python3
"""Reads pixels of the X screen for end-to-end tests: x11_pixels.py X,Y [X,Y ...] prints a JSON list of
"rrggbb" texts, one for each point."""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402


def main():
    root = Gdk.get_default_root_window()
    out = []
    for point in sys.argv[1:]:
        x, y = (int(v) for v in point.split(","))
        pixbuf = Gdk.pixbuf_get_from_window(root, x, y, 1, 1)
        pixels = pixbuf.get_pixels()
        out.append("%02x%02x%02x" % (pixels[0], pixels[1], pixels[2]))
    print(json.dumps(out))


if __name__ == "__main__":
    main()
