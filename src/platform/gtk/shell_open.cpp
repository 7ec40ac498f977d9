/*
 * Hands addresses to the desktop's default handlers. A link from a page passes two gates in turn:
 * the permission table for the window's label, then the address pattern in shell_open.
 * launch_default_for_uri tests nothing itself, so its direct callers answer for what they pass.
 */
#include "platform/gtk/shell_open.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <regex>

#include "config/permissions.h"
#include "platform/gtk/gobject_ptr.h"

namespace gtk_host {

Status launch_default_for_uri(const std::string& uri) {
  GObjectPtr<GdkAppLaunchContext> launch;
  // Without a default display the context stays null, which GIO accepts.
  if (GdkDisplay* display = gdk_display_get_default()) launch.reset(gdk_display_get_app_launch_context(display));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), &error))
    return fail(take_error_message(error));
  return {};
}

namespace {

// The shell plugin's open: only addresses that fit its pattern (mail, telephone, http and https).
bool shell_open_allowed(std::string_view address) {
  static const std::regex pattern(std::string(config::shell_open_pattern));
  // The search accepts a match anywhere in the address, so only anchors within the pattern itself
  // can tie it to the start.
  return std::regex_search(address.begin(), address.end(), pattern);
}

}  // namespace

Status shell_open(std::string_view address) {
  if (!shell_open_allowed(address))
    return fail(fmt::format("The address \"{}\" is not allowed to be opened.", address));
  return launch_default_for_uri(std::string(address));
}

void open_link_from_page(std::string_view label, std::string_view address) {
  if (!config::admit_operation("plugin:shell|open", label)) return;
  if (auto opened = shell_open(address); !opened)
    fmt::print(stderr, "[shell] Failed to open a link: {}\n", opened.error());
}

}  // namespace gtk_host
