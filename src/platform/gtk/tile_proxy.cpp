/*
 * Chooses between the filtering proxy and the system's settings for one profile's network session,
 * from the local-access flags of the tiles that share it.
 */
#include "platform/gtk/tile_proxy.h"

#include "platform/gtk/browser_tiles.h"

namespace gtk_host {

void apply_profile_proxy(TileLayer& layer, ProfileContext& profile, std::optional<bool> joining_allow_local) {
  bool any = joining_allow_local.has_value();
  bool all_local = joining_allow_local.value_or(true);
  for (TileView* tile : layer.all()) {
    if (tile->profile.get() != &profile) continue;
    any = true;
    if (!tile->spec.allow_local) all_local = false;
  }
  // Without a live or joining tile `any` stays false, so a profile nobody uses goes through its
  // proxy too, provided it has an address for one.
  const bool proxied = !(any && all_local) && !profile.filter_proxy.empty();
  if (profile.proxied == proxied) return;
  if (proxied) {
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(profile.filter_proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(profile.manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
  } else {
    webkit_website_data_manager_set_network_proxy_settings(profile.manager, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
  }
  profile.proxied = proxied;
}

}  // namespace gtk_host
