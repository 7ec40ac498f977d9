#pragma once
// Browser tiles in the text of an imported canvas: what the import stores grants no local access, as the
// page grants none to a tile of a canvas that came from a file.
#include <string>
#include <string_view>

// The canvas markup with every tile record of local access taken back: each `data-browser-allow-local`
// attribute goes, and `allowLocal` (also a locked app's inside a resource initial state) turns false in
// the JSON of `data-browser-locked-app` and `data-resource-initial-state`. Attribute names are matched as
// the page's parser reads them, whatever their case; a JSON value that cannot be read here is dropped
// with its attribute, since the page might read it. Everything else stays byte for byte.
[[nodiscard]] std::string without_tile_local_access(std::string_view text);
