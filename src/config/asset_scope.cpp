/*
 * Decides whether a requested local file may be served, and converts between paths and their
 * percent-encoded form. A decoded path passes two scope checks: one on its text, then one on the
 * real location after symbolic links are resolved. The folder list is computed anew for each
 * check. The decoder expects one pass over the raw text, and its result is what the decision works
 * on.
 */
#include "config/asset_scope.h"

#include <glib.h>

#include "config/app_config.h"
#include "core/paths.h"

namespace config {
namespace {

// Compares whole path components, not characters, so "/a/bc" is not inside "/a/b". Both paths must
// be normalised in the same way beforehand.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    if (p == path.end() || *p != *f) return false;
  return p != path.end();  // the folder itself is not a file inside it
}

// The weak form also accepts a folder that does not exist yet; on an error the textual form is
// used, so a scope folder is never dropped from the comparison.
std::filesystem::path canonical_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  auto real = std::filesystem::weakly_canonical(folder, ec);
  return ec ? folder.lexically_normal() : real;
}

std::vector<std::filesystem::path> asset_scope_folders() {
  auto elvora = paths::elvora_data_dir();
  auto app = paths::app_local_data_dir();
  return {elvora / "attachments", elvora / "paste-temp", app / "workbench-avatar", app / "webview-pdfs"};
}

}  // namespace

AssetDecision decide_asset_path(const std::string& decoded, std::filesystem::path& resolved) {
  std::filesystem::path requested(decoded);
  // Must run on the raw path: lexically_normal below would fold a ".." step away and hide it.
  for (const auto& part : requested)
    if (part == "..") return AssetDecision::forbidden;
  if (!requested.is_absolute()) return AssetDecision::forbidden;
  bool in_scope = false;
  // The request may name the folder as configured or by its resolved location, so both spellings
  // count.
  for (const auto& folder : asset_scope_folders())
    in_scope = in_scope || is_within(requested.lexically_normal(), folder.lexically_normal()) ||
               is_within(requested.lexically_normal(), canonical_folder(folder));
  if (!in_scope) return AssetDecision::forbidden;
  std::error_code ec;
  // Existence is looked up after the textual check, so a path outside the folders is forbidden
  // whether or not it exists.
  auto real = std::filesystem::canonical(requested, ec);
  if (ec) return AssetDecision::missing;
  bool real_in_scope = false;
  for (const auto& folder : asset_scope_folders()) real_in_scope = real_in_scope || is_within(real, canonical_folder(folder));
  // A link placed inside a folder but pointing elsewhere passes the first check and is stopped
  // here.
  if (!real_in_scope) return AssetDecision::forbidden;
  if (!std::filesystem::is_regular_file(real, ec)) return AssetDecision::missing;
  resolved = real;
  return AssetDecision::serve;
}

std::string encode_uri_component(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps the shift below within 0 to 15: byte 0xC3 becomes "%C3". A "/" is
  // escaped too, so a whole path forms one component.
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string detail::asset_url(std::string_view path) {
  return std::string(asset_origin) + "/" + encode_uri_component(path);
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    auto hexval = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // An incomplete or non-hex escape is kept literally: "%4" and "%zz" stay as they are, while
    // "%41" becomes "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexval(text[i + 1]);
      int lo = hexval(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

}  // namespace config
