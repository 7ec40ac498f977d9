#pragma once
// The front end compiled into the program: every file Brotli-compressed under its key ("/index.html"),
// the script hashes of every page and the hashes of each page's inline scripts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace config {

struct EmbeddedAsset {
  std::string_view key;
  std::string_view brotli;
};

struct PageScriptHash {
  std::string_view page;
  std::string_view hash;
};

struct EmbeddedAssets {
  std::span<const EmbeddedAsset> assets;  // sorted by key
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHash> page_hashes;
};

// The set built from the front end's build output (generated at build time).
[[nodiscard]] const EmbeddedAssets& embedded_ui_assets();

struct ServedAsset {
  int status = 200;
  std::string key;
  std::string content_type;
  std::string body;
  std::optional<std::string> csp;  // for HTML documents
};

// Resolves a request path of the app scheme (without query and fragment): the name itself, then with
// ".html", then with "/index.html", then "index.html". HTML documents carry the policy header.
[[nodiscard]] ServedAsset serve_app_path(const EmbeddedAssets& assets, std::string_view request_path);

// For the tests of embedded_assets.cpp only.
namespace detail {

[[nodiscard]] Result<std::string> brotli_decompress(std::string_view compressed);

}  // namespace detail

}  // namespace config
