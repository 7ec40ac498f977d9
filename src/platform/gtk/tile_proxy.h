#pragma once
// The network session of a tile profile and the filtering proxy. Local access is a tile's, the network
// session its profile's: a tile with local access gets a profile of its own when it is created, and a
// profile's session goes straight out (system settings) only while every live tile of it may reach local
// addresses; otherwise it goes through the proxy.
#include <optional>

namespace gtk_host {

class TileLayer;
struct ProfileContext;

// `joining_allow_local`: the flag of a tile about to join the profile, not yet among the layer's tiles.
void apply_profile_proxy(TileLayer& layer, ProfileContext& profile, std::optional<bool> joining_allow_local);

}  // namespace gtk_host
