/*
 * Lets the user choose where a page's download is saved and tells the page how it ended. The
 * started signal hangs a PendingDownload on the WebKitDownload, and the later handlers find their
 * state there. The destination handler only opens the dialog; on_chosen then sets the destination
 * or cancels. on_failed notes the failure, and on_finished sends the event and drops the record.
 */
#include "platform/gtk/app_window_downloads.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "core/json.h"
#include "platform/gtk/app_navigation_policy.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"

namespace {

// Sent to the window whose page started the download, once it has ended: {uri, path, error}. "uri" is
// the address the page downloaded; "path" where the file was written (null when it was not); "error"
// why it failed (null on success and when the user cancelled the dialog).
constexpr const char* download_finished_event = "elvora://download-finished";

}  // namespace

namespace gtk_host {
namespace {

// Names the window by label and serial instead of a pointer, because the window may close, or be
// replaced under its label, while the dialog is open or the download runs.
struct PendingDownload {
  GtkHost* host;
  std::string label;
  uint64_t serial;
  std::string uri;
  std::optional<std::string> path;
  std::optional<std::string> error;
};

constexpr const char* pending_key = "elvora-download";

// Null for a download that was never registered here and for one whose end has been handled.
PendingDownload* pending_of(WebKitDownload* download) {
  return static_cast<PendingDownload*>(g_object_get_data(G_OBJECT(download), pending_key));
}

AppWindow* window_of(GtkHost& host, WebKitWebView* view) {
  for (AppWindow* window : host.app_windows())
    if (window->view == view) return window;
  return nullptr;
}

void on_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  GObjectPtr<WebKitDownload> download(static_cast<WebKitDownload*>(data));  // the dialog's reference
  // Both are read before the dialog is destroyed. WebKit needs the URI and the page is told the
  // path; a chosen place without a local path is cancelled like a dismissed dialog.
  GCharPtr uri(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)) : nullptr);
  GCharPtr path(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr);
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  PendingDownload* pending = pending_of(download.get());
  if (!uri || !path || !pending) {
    // WebKit answers this with "failed", under the cancelled-by-user code, and then "finished", so
    // a registered download still reports its end, with path and error both null.
    webkit_download_cancel(download.get());
    return;
  }
  pending->path = path.get();
  // The dialog has asked before replacing a file.
  webkit_download_set_allow_overwrite(download.get(), TRUE);
  webkit_download_set_destination(download.get(), uri.get());
}

// Answered later, from the dialog: the download waits until its destination is set or it is cancelled.
gboolean on_app_download_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  PendingDownload* pending = pending_of(download);
  AppWindow* window = pending ? pending->host->find_window(pending->label) : nullptr;
  // The dialog has no parent when the window has closed, when another now has its label (serial 3
  // gone, serial 4 open), or when the toplevel has not been shown yet.
  GtkWindow* parent = window && window->serial == pending->serial && window->revealed() ? GTK_WINDOW(window->window) : nullptr;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Save", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, folder ? folder : g_get_home_dir());
  // Only the last part of the suggestion is kept: "a/b.pdf" becomes "b.pdf". An empty one is
  // replaced first, since its basename would be ".".
  GCharPtr name(g_path_get_basename(suggested && *suggested ? suggested : "download"));
  gtk_file_chooser_set_current_name(chooser, name.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_chosen), g_object_ref(download));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  PendingDownload* pending = pending_of(download);
  if (!pending) return;
  // on_chosen stored the path before the transfer began; a failed download must not report it as
  // written.
  pending->path.reset();
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    pending->error = error && error->message ? error->message : "The download failed.";
}

// Emitted last, after a success and after a failure alike.
void on_finished(WebKitDownload* download, gpointer) {
  PendingDownload* pending = pending_of(download);
  if (!pending) return;
  AppWindow* window = pending->host->find_window(pending->label);
  if (window && window->serial == pending->serial) {
    Json payload = Json::object();
    payload["uri"] = pending->uri;
    payload["path"] = or_null(pending->path);
    payload["error"] = or_null(pending->error);
    pending->host->emit_to(pending->label, download_finished_event, payload);
  }
  // Runs the deleter registered with the record, so `pending` is dangling after this line.
  g_object_set_data(G_OBJECT(download), pending_key, nullptr);
}

void on_app_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto& host = *static_cast<GtkHost*>(data);
  AppWindow* window = window_of(host, webkit_download_get_web_view(download));
  if (!window) return;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (!uri || !is_own_blob(uri)) {
    // This comes before the handlers below are connected, so the page gets no finished event for a
    // refused address.
    webkit_download_cancel(download);
    return;
  }
  auto* pending = new PendingDownload{&host, window->label(), window->serial, uri, std::nullopt, std::nullopt};
  g_object_set_data_full(G_OBJECT(download), pending_key, pending,
                         [](gpointer p) { delete static_cast<PendingDownload*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_app_download_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void handle_app_downloads(GtkHost& host, WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_app_download_started), &host);
}

}  // namespace gtk_host
