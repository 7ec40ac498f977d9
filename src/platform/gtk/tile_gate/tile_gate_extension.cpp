// Loaded into the web processes of browser tiles: refuses every request of a page that may not reach
// local or private network addresses whose host is such an address by its text (a literal or a local
// name), sub-frames and sub-resources included. Makes no lookup; the navigation check in the program
// resolves the names of top-level and frame navigations.
//
// Initialisation data, "(a{tb}as)": the pages that may reach local addresses by page id, and address
// literals to treat as public (tests only). The program sends "allow-local" (a boolean) to a page whose
// permission changes.
#include <glib.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/network_address.h"

namespace {

std::map<guint64, bool> allowed_pages;
std::vector<IpAddress> public_addresses;

bool is_local(const IpAddress& address) {
  return is_local_or_private(address) &&
         std::find(public_addresses.begin(), public_addresses.end(), address) == public_addresses.end();
}

// The host of an address the engine has already put in its standard form, or nothing for schemes that
// never reach the network (data:, blob:, about:).
std::optional<std::string> network_host(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NON_DNS, nullptr);
  if (!parsed) return std::string();  // unreadable: treated as an empty, local host
  std::optional<std::string> host;
  const std::string scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
  if (scheme != "data" && scheme != "blob" && scheme != "about") host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  g_uri_unref(parsed);
  return host;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  auto allowed = allowed_pages.find(webkit_web_page_get_id(page));
  if (allowed != allowed_pages.end() && allowed->second) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return TRUE;
  std::optional<std::string> host = network_host(uri);
  return host && is_local_network_host(*host, is_local) ? TRUE : FALSE;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "allow-local") != 0) return FALSE;
  GVariant* value = webkit_user_message_get_parameters(message);
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
    allowed_pages[webkit_web_page_get_id(page)] = g_variant_get_boolean(value);
  webkit_user_message_send_reply(message, webkit_user_message_new("allow-local", nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto* value = const_cast<GVariant*>(data);
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("(a{tb}as)"))) {
    GVariantIter* pages = nullptr;
    GVariantIter* addresses = nullptr;
    g_variant_get(value, "(a{tb}as)", &pages, &addresses);
    guint64 id = 0;
    gboolean allow = FALSE;
    while (g_variant_iter_next(pages, "{tb}", &id, &allow)) allowed_pages[id] = allow;
    const gchar* text = nullptr;
    while (g_variant_iter_next(addresses, "&s", &text))
      if (auto address = parse_ip_literal(text)) public_addresses.push_back(*address);
    g_variant_iter_free(pages);
    g_variant_iter_free(addresses);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
