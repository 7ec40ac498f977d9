/*
 * Turns GTK's drag signals on a window's web view into page events that carry positions and local
 * paths. The first motion of an outside file drag makes it the active one and asks for its URI
 * list; the enter event waits until that data arrives, and later motions send over events. A drop
 * asks for the data again, and its arrival finishes the drag. The handlers compare each signal's
 * context with active_, so the signals of other drags pass on to the engine.
 */
#include "platform/gtk/file_drop.h"

#include <string_view>

#include "platform/gtk/app_window.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"

namespace gtk_host {
namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool is_outside_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;  // started inside this program
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  return false;
}

}  // namespace

// A null list gives no paths, which covers a selection that holds no URIs. Percent escapes are
// decoded, so a%20b.txt comes out as a b.txt; an entry that fails to convert leaves `path` null
// and is left out without ending the loop.
std::vector<std::string> detail::local_paths_of_uris(const char* const* uris) {
  std::vector<std::string> paths;
  for (; uris && *uris; ++uris) {
    GError* error = nullptr;
    GCharPtr path(g_filename_from_uri(*uris, nullptr, &error));
    if (error) g_error_free(error);
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

FileDrop::FileDrop(AppWindow& window) : window_(window) {
  GtkWidget* view = GTK_WIDGET(window.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), this);
}

// The idle source and the signal handlers hold a bare pointer to this object, so both must go
// before it does.
FileDrop::~FileDrop() {
  if (leave_source_) g_source_remove(leave_source_);
  g_signal_handlers_disconnect_by_data(window_.view, this);
}

void FileDrop::reset() {
  active_ = nullptr;
  awaiting_enter_ = false;
  dropping_ = false;
  paths_.clear();
}

void FileDrop::send(const char* event, bool with_paths) {
  Json payload = Json::object();
  if (with_paths) payload["paths"] = paths_;
  payload["position"] = Json{{"x", x_}, {"y", y_}};
  window_.host.emit_to(window_.label(), event, payload);
}

gboolean FileDrop::on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  if (context != self->active_ && !is_outside_file_drag(context)) return FALSE;  // the engine's drag
  if (self->leave_source_) {  // left and came back within one turn of the loop: still the same drag
    g_source_remove(self->leave_source_);
    self->leave_source_ = 0;
  }
  self->x_ = x;
  self->y_ = y;
  if (context != self->active_) {
    self->reset();
    self->active_ = context;
    self->awaiting_enter_ = true;  // "drag-enter" carries the paths, so it waits for the data
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (!self->awaiting_enter_) {
    self->send("elvora://drag-over", false);
  }
  // Returning TRUE from "drag-motion" obliges the handler to give the drag status itself.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void FileDrop::on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  if (context != self->active_) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK also sends a leave right before a drop; wait a turn, and a drop cancels it.
  if (!self->leave_source_) self->leave_source_ = g_idle_add(&FileDrop::send_leave, self);
}

gboolean FileDrop::send_leave(gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  self->leave_source_ = 0;
  // A page that got no enter event for this drag gets no leave event either, so the two stay
  // paired.
  if (!self->awaiting_enter_) self->window_.host.emit_to(self->window_.label(), "elvora://drag-leave", nullptr);
  self->reset();
  return G_SOURCE_REMOVE;
}

gboolean FileDrop::on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  if (context != self->active_) return FALSE;
  if (self->leave_source_) {  // the leave GTK sent just before this drop
    g_source_remove(self->leave_source_);
    self->leave_source_ = 0;
  }
  // on_data serves both the hover request and this one; the flag tells it that the drop has
  // happened.
  self->dropping_ = true;
  self->x_ = x;
  self->y_ = y;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void FileDrop::on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                       guint time, gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  if (context != self->active_) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  gchar** uris = gtk_selection_data_get_uris(selection);
  self->paths_ = detail::local_paths_of_uris(uris);
  g_strfreev(uris);
  if (self->dropping_) {
    // A quick drop can come before the hover data; the page then gets enter and drop from one
    // delivery, in that order.
    if (self->awaiting_enter_) self->send("elvora://drag-enter", true);
    self->send("elvora://drag-drop", true);
    // TRUE reports success, and FALSE keeps the source from deleting the files, as this is a copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
    self->reset();
  } else if (self->awaiting_enter_) {
    self->awaiting_enter_ = false;
    self->send("elvora://drag-enter", true);
  }
}

}  // namespace gtk_host
