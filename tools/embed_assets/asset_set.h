#pragma once
// Everything the program embeds from a front-end build folder, read and prepared at build time.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct PreparedAsset {
  std::string key;  // "/" + the path relative to the folder, "/" between parts
  std::size_t size = 0;  // uncompressed
  std::string brotli;
};

struct PageHash {
  std::string page;
  std::string hash;
};

struct AssetSet {
  std::vector<PreparedAsset> assets;  // sorted by key, byte-wise
  std::vector<std::string> script_hashes;  // one per distinct .js/.mjs content, in key order
  std::vector<PageHash> page_hashes;  // per .html page, its inline scripts in document order
  std::vector<std::filesystem::path> inputs;  // every file and folder read, for rebuild tracking
};

// "'sha256-<standard base64 of the SHA-256 digest>'", a content-security-policy hash source.
[[nodiscard]] std::string csp_hash_source(std::string_view bytes);

[[nodiscard]] Result<std::string> brotli_compress(std::string_view bytes);

// Reads every regular file under `folder`. The folder must hold "index.html".
[[nodiscard]] Result<AssetSet> collect_assets(const std::filesystem::path& folder);
