#pragma once
// The network session of a tile profile and the filtering proxy. Local access is a tile's, the network
// session its profile's: the session goes through the proxy while no live tile of the profile may reach
// local addresses, and straight out (system settings) while one may.
namespace gtk_host {

class TileLayer;
struct ProfileContext;

// `joining_allow_local`: the flag of a tile about to join the profile, not yet among the layer's tiles.
void apply_profile_proxy(TileLayer& layer, ProfileContext& profile, bool joining_allow_local);

}  // namespace gtk_host
