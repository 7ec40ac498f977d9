#pragma once
// The request gate in browser tiles' web processes: the module the engine loads into them, what each
// new web process is told and the changes sent to a running page.
#include <string>
#include <vector>

#include "core/result.h"

namespace gtk_host {

class TileLayer;
struct ProfileContext;
struct TileView;

// Gives the context the gate: every web process it starts loads the module with the tiles' permissions.
// Fails when the module cannot be written out; a context without it must not show a tile.
[[nodiscard]] Status install_tile_gate(TileLayer& layer, ProfileContext& profile);
// Tells the tile's running page whether it may now reach local addresses.
void send_allow_local(TileView& tile);
// Tells a page made before its tile (a spare view) the tile's lock.
void send_site_lock(TileView& tile);

// For the tests of browser_gate.cpp only.
namespace detail {

// Address literals the gate of contexts made from now on treats as public.
void set_tile_gate_public_addresses(std::vector<std::string> addresses);

}  // namespace detail

}  // namespace gtk_host
