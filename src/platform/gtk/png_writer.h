#pragma once
// PNG files of the engine's pictures. Cairo's own writer tries every row filter and compresses hard, which
// for a window-sized picture takes several times as long as this one (one cheap filter, fast deflate, bands
// of rows packed on threads at once) for a file of the same pixels somewhat larger.
#include <cairo.h>

#include <string>

namespace gtk_host {

// A surface as the bytes of a PNG file: an ARGB32 or RGB24 image as 8-bit RGBA, anything else through cairo.
[[nodiscard]] std::string png_of_surface(cairo_surface_t* surface);

}  // namespace gtk_host
