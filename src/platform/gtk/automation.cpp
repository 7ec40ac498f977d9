/*
 * Opens the program to WebDriver sessions. Each session that starts is given the application's
 * name and version and a handler that hands out existing app views, one per request. The position
 * in the configured window list is stored on the session object, so a new session begins at the
 * first window.
 */
#include "platform/gtk/automation.h"

#include <cstdio>
#include <string>

#include "config/app_config.h"
#include "platform/gtk/gtk_host.h"

namespace gtk_host {
namespace {

constexpr const char* next_view_key = "elvora-next-view";

WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  size_t next = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(session), next_view_key));
  const auto& windows = config::windows();
  while (next < windows.size()) {
    // The position moves on before the view is checked, so a window without one is passed over for
    // good: if the second of three has none, the calls return the first, the third, then null.
    WebKitWebView* view = host->webview(windows[next++].label);
    g_object_set_data(G_OBJECT(session), next_view_key, GSIZE_TO_POINTER(next));
    if (view) return view;
  }
  return nullptr;  // the program opens no other windows for a session
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that cannot be read stay 0: "1.4" gives 1, 4 and 0.
  std::sscanf(std::string(config::version).c_str(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::product_name).c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void enable_automation(WebKitWebContext* context, GtkHost& host) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &host);
}

}  // namespace gtk_host
