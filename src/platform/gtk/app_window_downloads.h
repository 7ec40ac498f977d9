#pragma once
// Downloads that an app window's own page starts, such as the attachment viewer's "Download": the user
// picks where the file goes in a save dialog, and the page hears how it ended.
#include <webkit2/webkit2.h>

class GtkHost;

namespace gtk_host {

// Takes over the downloads of every app window of `context`. Only the page's own Blob addresses are
// downloaded; anything else is cancelled.
void handle_app_downloads(GtkHost& host, WebKitWebContext* context);

}  // namespace gtk_host
