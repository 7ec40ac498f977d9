#pragma once
// The program's two schemes: "elvora" serves the embedded front end, "asset" serves local files inside
// the configured folders.
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

class GtkHost;

namespace gtk_host {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Registers both schemes on `context` (secure, CORS-enabled) with handlers that serve through `host`.
void register_schemes(WebKitWebContext* context, GtkHost& host);

// Answers `request` with a status, an explicit Content-Type header (setting the response's type alone
// creates none), the extra headers and the body stream of `length` bytes. Takes no ownership.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           const HeaderList& headers, GInputStream* body, gint64 length);
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           const HeaderList& headers, std::string body);

void serve_app_request(WebKitURISchemeRequest* request, GtkHost& host);
void serve_asset_request(WebKitURISchemeRequest* request, GtkHost& host);

}  // namespace gtk_host
