/*
 * Answers the web view's requests for the program's own URI schemes. Registration ties each scheme
 * to a handler that gets the host as its data. App requests are looked up among the host's assets,
 * and the result goes through the string form of the finishing function, which wraps the text in a
 * stream for the other form; that one builds the headers and hands the response to WebKit.
 */
#include "config/embedded_assets.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/schemes.h"

namespace gtk_host {
namespace {

// Takes bare types: "application/json" matches, but with parameters after it it would not.
bool is_text_type(std::string_view type) {
  return type.starts_with("text/") || type == "application/json" || type == "image/svg+xml";
}

}  // namespace

// The body must yield the given length, which is announced both in the header and to WebKit. The
// extra headers are appended, not substituted, so a Content-Type or Content-Length among them
// would be sent twice.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           const HeaderList& headers, GInputStream* body, gint64 length) {
  SoupMessageHeaders* http = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(http, "Content-Type", content_type.c_str());
  soup_message_headers_append(http, "Content-Length", std::to_string(length).c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(http, name.c_str(), value.c_str());
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, status, soup_status_get_phrase(status));
  // The MIME type without parameters; the header above carries the charset.
  std::string mime = content_type.substr(0, content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, http);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           const HeaderList& headers, std::string body) {
  // The string moves to the heap because WebKit reads the body after this function has returned.
  // The bytes borrow its buffer without a copy, and their free function deletes it with the last
  // reference.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
  gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes, so the text stays alive.
  g_bytes_unref(bytes);
  finish_scheme_request(request, status, content_type, headers, stream.get(), length);
}

void serve_app_request(WebKitURISchemeRequest* request, GtkHost& host) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_uri(uri)) {
    finish_scheme_request(request, 404, "text/plain; charset=utf-8", {}, "Not found");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  config::ServedAsset served = config::serve_app_path(host.assets(), path ? path : "");
  HeaderList headers;
  if (served.csp) headers.emplace_back("Content-Security-Policy", *served.csp);
  std::string type = served.content_type;
  // "text/html" goes out as "text/html; charset=utf-8" in the header, and is cut back to
  // "text/html" for WebKit's MIME type.
  if (is_text_type(type)) type += "; charset=utf-8";
  finish_scheme_request(request, served.status, type, headers, std::move(served.body));
}

// The host is passed as a plain pointer with no destroy function, so it must outlive every request
// the context can still deliver.
void register_schemes(WebKitWebContext* context, GtkHost& host) {
  webkit_web_context_register_uri_scheme(
      context, std::string(config::app_scheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) { serve_app_request(request, *static_cast<GtkHost*>(data)); },
      &host, nullptr);
  webkit_web_context_register_uri_scheme(
      context, std::string(config::asset_scheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) { serve_asset_request(request, *static_cast<GtkHost*>(data)); },
      &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (std::string_view scheme : {config::app_scheme, config::asset_scheme}) {
    // WebKit needs a terminated C string, which a string_view does not promise.
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

}  // namespace gtk_host
