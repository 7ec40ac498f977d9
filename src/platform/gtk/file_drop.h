#pragma once
// Files dragged from other programs onto a window whose configuration takes drops natively: the page
// gets "elvora://drag-enter", "-over", "-drop" and "-leave" events with the paths instead of the
// engine's own drop. Drags that start inside the program, or carry no file list, stay the engine's.
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace gtk_host {

struct AppWindow;

class FileDrop {
 public:
  explicit FileDrop(AppWindow& window);
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

 private:
  static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                      guint info, guint time, gpointer self);
  static gboolean send_leave(gpointer self);

  void send(const char* event, bool with_paths);
  void reset();

  AppWindow& window_;
  GdkDragContext* active_ = nullptr;  // the drag being taken (borrowed from GTK for its duration)
  bool awaiting_enter_ = false;
  bool dropping_ = false;
  guint leave_source_ = 0;
  int x_ = 0, y_ = 0;
  std::vector<std::string> paths_;
};

// For the tests of file_drop.cpp only.
namespace detail {

// file:// entries of a text/uri-list as local paths; other addresses are skipped.
[[nodiscard]] std::vector<std::string> local_paths_of_uris(const char* const* uris);

}  // namespace detail

}  // namespace gtk_host
