// Loaded into the web processes of browser tiles. For a page that may not reach local or private network
// addresses it refuses every request whose host is such an address by its text (a literal or a local
// name), sub-frames and sub-resources included; it makes no lookup: the navigation check in the program
// resolves the names of top-level and frame navigations. For a locked page it refuses every top-level
// document request, redirects included, to a host outside the lock before it is sent, and tells the view.
//
// Initialisation data, "(a{t(bbas)}as)": by page id whether the page may reach local addresses, whether it
// is locked and the lock's host patterns; then address literals to treat as public (tests only). The
// program sends "allow-local" (a boolean) to a page whose permission changes and "site-lock" (its patterns)
// to a page made before its tile. A refusal goes to the view as "refused-request" with the address.
#include <glib.h>
#include <libsoup/soup.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/host_patterns.h"
#include "core/network_address.h"

namespace {

struct PageRules {
  bool allow_local = false;
  std::optional<std::vector<std::string>> lock;  // the patterns of its site lock, if it has one
};

std::map<guint64, PageRules> pages;
std::vector<IpAddress> public_addresses;

bool is_local(const IpAddress& address) {
  return is_local_or_private(address) &&
         std::find(public_addresses.begin(), public_addresses.end(), address) == public_addresses.end();
}

// The host of an address the engine has already put in its standard form, or nothing for schemes that
// never reach the network (data:, blob:, about:). IPv6 literals come in brackets, as locks hold them.
std::optional<std::string> network_host(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NON_DNS, nullptr);
  if (!parsed) return std::string();  // unreadable: treated as an empty, local host
  std::optional<std::string> host;
  const std::string scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
  if (scheme != "data" && scheme != "blob" && scheme != "about") {
    host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    if (host->find(':') != std::string::npos) host = "[" + *host + "]";
  }
  g_uri_unref(parsed);
  return host;
}

// The engine marks the requests of a top-level navigation, its redirects included, with this header; a
// page cannot set headers of the "Sec-" kind itself.
bool top_level_document(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return g_strcmp0(destination, "document") == 0;
}

bool outside_lock(const PageRules& rules, WebKitURIRequest* request, const std::optional<std::string>& host) {
  if (!rules.lock || !host || !top_level_document(request)) return false;
  return host->empty() || !host_matches_allowed_domains(*host, *rules.lock);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return TRUE;
  auto found = pages.find(webkit_web_page_get_id(page));
  const PageRules rules = found != pages.end() ? found->second : PageRules{};
  std::optional<std::string> host = network_host(uri);
  if (outside_lock(rules, request, host)) {
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("refused-request", g_variant_new_string(uri)),
                                         nullptr, nullptr, nullptr);
    return TRUE;
  }
  if (rules.allow_local) return FALSE;
  return host && is_local_network_host(*host, is_local) ? TRUE : FALSE;
}

std::vector<std::string> patterns_of(GVariantIter* iter) {
  std::vector<std::string> patterns;
  const gchar* text = nullptr;
  while (g_variant_iter_next(iter, "&s", &text)) patterns.emplace_back(text);
  return patterns;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* value = webkit_user_message_get_parameters(message);
  PageRules& rules = pages[webkit_web_page_get_id(page)];
  if (g_strcmp0(name, "allow-local") == 0) {
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) rules.allow_local = g_variant_get_boolean(value);
  } else if (g_strcmp0(name, "site-lock") == 0) {
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("as"))) {
      GVariantIter iter;
      g_variant_iter_init(&iter, value);
      rules.lock = patterns_of(&iter);
    }
  } else {
    return FALSE;
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(name, nullptr));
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
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("(a{t(bbas)}as)"))) {
    GVariantIter* entries = nullptr;
    GVariantIter* addresses = nullptr;
    g_variant_get(value, "(a{t(bbas)}as)", &entries, &addresses);
    guint64 id = 0;
    gboolean allow = FALSE;
    gboolean locked = FALSE;
    GVariantIter* patterns = nullptr;
    while (g_variant_iter_next(entries, "{t(bbas)}", &id, &allow, &locked, &patterns)) {
      PageRules& rules = pages[id];
      rules.allow_local = allow;
      if (locked) rules.lock = patterns_of(patterns);
      g_variant_iter_free(patterns);
    }
    const gchar* text = nullptr;
    while (g_variant_iter_next(addresses, "&s", &text))
      if (auto address = parse_ip_literal(text)) public_addresses.push_back(*address);
    g_variant_iter_free(entries);
    g_variant_iter_free(addresses);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
