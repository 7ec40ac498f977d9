#pragma once
// Owners for GLib handles: every GObject reference, GError and g_malloc'd text has one.
#include <glib-object.h>

#include <memory>
#include <string>

namespace gtk_host {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to `object` (for borrowed pointers that must outlive their lender).
template <class T>
[[nodiscard]] GObjectPtr<T> retain(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// The message of a GError out-parameter, and frees it. "unknown error" when none was set.
[[nodiscard]] inline std::string take_error_message(GError* error) {
  GErrorPtr owned(error);
  return owned && owned->message ? owned->message : "unknown error";
}

}  // namespace gtk_host
