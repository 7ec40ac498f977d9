#pragma once
// The application's compiled configuration: identity, the two start-up windows, the content-security
// policy, the asset-protocol scope, the updater settings and the framework permission table. Nothing here
// changes while the program runs.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace config {

inline constexpr std::string_view product_name = "Elvora";
inline constexpr std::string_view version = "1.0.0";
inline constexpr std::string_view identifier = "com.elvora.elvora";
inline constexpr std::string_view package_name = "elvora";
inline constexpr std::string_view description = "A quick idea capture desktop app";

// Origins of the program's own schemes.
inline constexpr std::string_view app_scheme = "elvora";
inline constexpr std::string_view app_origin = "elvora://localhost";
inline constexpr std::string_view asset_scheme = "asset";
inline constexpr std::string_view asset_origin = "asset://localhost";

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  std::optional<std::pair<int, int>> max_size;
  bool center = true;
  bool visible = false;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool native_file_drop = true;
  // Where GL can only be software, whether the engine composites the page in layers or paints it
  // directly. A page painted directly keeps no compositor, GL context or GL frame buffers (about 10 MiB
  // for the capture window), but draws no backdrop filter: false only for pages that use none.
  bool composited_in_software = true;
};

// "main" first, "capture" second.
[[nodiscard]] const std::vector<WindowConfig>& windows();

// The policy's directives in order, each with its sources (the bot-check script origin when configured).
[[nodiscard]] std::vector<std::pair<std::string, std::vector<std::string>>> csp_directives();

// The Content-Security-Policy header of an HTML page: script-src gains the script hashes (and a nonce
// source per nonce) after "'self'"; every other directive is as configured.
[[nodiscard]] std::string csp_header(const std::vector<std::string>& script_hashes,
                                     const std::vector<std::string>& nonces = {});

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // empty: no update feed configured
  std::string pubkey;                  // base64 of a minisign public-key file
};
[[nodiscard]] UpdaterConfig updater();

}  // namespace config
