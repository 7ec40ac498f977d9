#pragma once
// The asset protocol serves a local file only inside the configured folders:
// $LOCALDATA/elvora/{attachments,paste-temp} and $APPLOCALDATA/{workbench-avatar,webview-pdfs}, at any depth.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace config {

enum class AssetDecision { serve, forbidden, missing };

// Decides on an already percent-decoded path: a ".." step or a path outside the folders is forbidden
// (symbolic links are resolved first, so a link cannot lead out); a path inside that names no regular
// file is missing. On `serve`, `resolved` holds the file to read.
[[nodiscard]] AssetDecision decide_asset_path(const std::string& decoded, std::filesystem::path& resolved);

// Percent-decodes; bytes that do not form UTF-8 become U+FFFD.
[[nodiscard]] std::string percent_decode(std::string_view text);
[[nodiscard]] std::string encode_uri_component(std::string_view text);

// For tests; the front end builds these addresses itself.
namespace detail {

// The address of a local file under the asset protocol: origin, "/" and the path as one URI component.
[[nodiscard]] std::string asset_url(std::string_view path);

}  // namespace detail

}  // namespace config
