// Loaded into the web process of the app's own windows: large blocks go back to the system when freed.
// glibc raises its mmap threshold to the size of each mapped block that is freed, so once the engine has
// freed a few window-sized buffers, blocks of that size come from the heap and stay there when freed:
// several MiB the page no longer uses, kept for as long as the program runs. A fixed threshold (glibc's
// own starting value) keeps such blocks mapped and unmaps them when freed. Set here, in the one process it
// is meant for: MALLOC_MMAP_THRESHOLD_ in the environment would reach every program started from ours.
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
