#pragma once
// Downloads that an app window's own page starts, such as the attachment viewer's "Download": the user
// picks where the file goes in a save dialog, and the page hears how it ended.
#include <webkit2/webkit2.h>

class GtkHost;

namespace gtk_host {

// Sent to the window whose page started the download, once it has ended: {uri, path, error}. "uri" is
// the address the page downloaded; "path" where the file was written (null when it was not); "error"
// why it failed (null on success and when the user cancelled the dialog).
inline constexpr const char* download_finished_event = "elvora://download-finished";

// Takes over the downloads of every app window of `context`. Only the page's own Blob addresses are
// downloaded; anything else is cancelled.
void handle_app_downloads(GtkHost& host, WebKitWebContext* context);

}  // namespace gtk_host
