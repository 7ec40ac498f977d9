#pragma once
// A small front end compiled the way the real one is: Brotli-compressed files under their keys, with
// script hashes, served to real web views by the host.
#include <string>
#include <vector>

#include "config/embedded_assets.h"

namespace fixture {

// The page's script: a minimal page half of the bridge (window.invoke, window.send, window.replies,
// window.events) and an animation-frame counter (window.frameCount).
inline constexpr const char* script_hash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
inline constexpr const char* inline_hash = "'sha256-LCa0a2j/xo/5m0U8HTBBNBNCLXBkg7+g+YpeiGJm564='";

// Built once, kept for the process.
[[nodiscard]] const config::EmbeddedAssets& assets();

[[nodiscard]] std::string brotli_compress(const std::string& bytes);

}  // namespace fixture
