/*
 * Decides what an app window's web view may load, in two stages that share no state. When a
 * navigation starts, its address is sorted into three kinds and only a refused one is stopped.
 * When the response arrives, the main document must be an app address, which stops the frame-only
 * kinds there. TRUE tells WebKit the decision was made here, FALSE leaves it to the default
 * handling.
 */
#include "platform/gtk/app_navigation_policy.h"

#include <cctype>
#include <string>

#include "config/app_config.h"
#include "platform/gtk/app_window.h"

namespace gtk_host {
namespace {

std::string lowered_scheme(std::string_view uri) {
  std::string scheme;
  for (char c : uri) {
    if (c == ':') return scheme;
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return {};
}

}  // namespace

// The closing slash ends the origin, so an address whose host merely begins with the app's does
// not match.
bool is_own_blob(std::string_view uri) {
  const std::string prefix = "blob:" + std::string(config::app_origin) + "/";
  return uri.starts_with(prefix);
}

NavigationTarget detail::classify_navigation_target(std::string_view uri) {
  if (is_app_uri(uri)) return NavigationTarget::app;
  if (is_own_blob(uri)) return NavigationTarget::frame_only;
  std::string scheme = lowered_scheme(uri);
  if (scheme == config::asset_scheme || scheme == "data" || scheme == "https") return NavigationTarget::frame_only;
  return NavigationTarget::refused;
}

gboolean decide_app_window_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && detail::classify_navigation_target(uri) != NavigationTarget::refused) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Subframe documents and subresources pass; their addresses are not checked again at this
      // stage.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (uri && is_app_uri(uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace gtk_host
