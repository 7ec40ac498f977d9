#pragma once
// WebDriver automation (--automation): the session gets the program's name and version and takes the
// app windows' existing views, main first, as its browsing contexts.
#include <webkit2/webkit2.h>

class GtkHost;

namespace gtk_host {

void enable_automation(WebKitWebContext* context, GtkHost& host);

}  // namespace gtk_host
