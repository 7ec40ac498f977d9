#pragma once
// Where the web view of an app window may go. Its top-level document is always the app's own: a
// navigation elsewhere is refused before it sends anything. A navigation action does not say which frame
// it is for, so targets that the page's own frames may load (asset files, data: and https: documents, as
// the page policy's frame-src admits) pass here and are refused for the top-level document when its
// response arrives. So do the page's own Blob addresses, which a download link names: the engine turns
// such a navigation into a download, and as a document it is refused at its response too.
#include <webkit2/webkit2.h>

#include <string_view>

namespace gtk_host {

enum class NavigationTarget { app, frame_only, refused };

// A Blob address made by the app's own pages.
[[nodiscard]] bool is_own_blob(std::string_view uri);

// The "decide-policy" handler of an app window's web view.
gboolean decide_app_window_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data);

// For the tests of app_navigation_policy.cpp only.
namespace detail {

[[nodiscard]] NavigationTarget classify_navigation_target(std::string_view uri);

}  // namespace detail

}  // namespace gtk_host
