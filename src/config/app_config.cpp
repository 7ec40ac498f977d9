/*
 * Supplies the start-up window table, the content-security policy and the updater settings. The
 * window table is built once, on first use, while the policy and the updater settings are put
 * together on each call from service_settings, so a configured service adds its origin or
 * endpoint. csp_header takes the list from csp_directives, extends script-src for the page at hand
 * and joins everything into one header value.
 */
#include "config/app_config.h"

#include "config/service_settings.h"

namespace config {

const std::vector<WindowConfig>& windows() {
  static const std::vector<WindowConfig> table = {
      {.label = "main", .page = "/", .title = "Elvora", .width = 1550, .height = 850, .min_width = 800,
       .min_height = 600, .max_size = std::nullopt, .center = true, .visible = false, .decorations = true,
       .transparent = false, .shadow = true, .native_file_drop = true},
      {.label = "capture", .page = "/capture", .title = "Capture", .width = 600, .height = 300, .min_width = 400,
       .min_height = 200, .max_size = std::pair{1200, 750}, .center = true, .visible = false,
       .decorations = false, .transparent = true, .shadow = false, .native_file_drop = false,
       .composited_in_software = false},
  };
  return table;
}

std::vector<std::pair<std::string, std::vector<std::string>>> csp_directives() {
  const std::string asset_scheme_origin = std::string(asset_scheme) + ":";
  const std::string asset = std::string(asset_origin);
  std::vector<std::string> scripts = {"'self'", "'wasm-unsafe-eval'"};
  // data: shows a PDF that is picked but not yet stored in the attachment viewer.
  std::vector<std::string> frames = {"'self'", asset_scheme_origin, asset, "data:", "https:"};
  // An unset address, or one without a scheme and host, yields an empty origin and adds nothing;
  // otherwise the origin must enter both lists, for the script and for frames.
  if (std::string bot = service_settings::origin_of(service_settings::bot_check_script_url()); !bot.empty()) {
    scripts.push_back(bot);
    frames.push_back(bot);
  }
  // asset: the print preview fetches its PDF by its asset address.
  std::vector<std::string> connect = {"'self'", "ipc:", "ipc://localhost", asset_scheme_origin, asset, "https:", "wss:"};
  for (std::string& origin : service_settings::frontend_connect_origins()) connect.push_back(std::move(origin));
  return {
      {"default-src", {"'self'", asset_scheme_origin, asset}},
      {"connect-src", connect},
      {"script-src", scripts},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", asset_scheme_origin, asset, "blob:", "data:", "https:"}},
      {"media-src", {"'self'", asset_scheme_origin, asset, "blob:", "data:"}},
      {"font-src", {"'self'", "data:"}},
      {"frame-src", frames},
      {"worker-src", {"'self'", "blob:"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"frame-ancestors", {"'self'"}},
  };
}

// The directive list is a fresh copy on each call, so sources added here do not reach later
// headers. Nonces are quoted here, but hashes are copied as given and must arrive with their
// quotes. With nonce "abc" and no bot check the directive reads "script-src 'self'
// 'wasm-unsafe-eval' 'nonce-abc'".
std::string csp_header(const std::vector<std::string>& script_hashes, const std::vector<std::string>& nonces) {
  std::string header;
  for (auto& [name, sources] : csp_directives()) {
    if (name == "script-src" && (!script_hashes.empty() || !nonces.empty())) {
      bool has_self = false;
      for (auto& s : sources) has_self = has_self || s == "'self'";
      if (!has_self) sources.insert(sources.begin(), "'self'");
      for (auto& n : nonces) sources.push_back("'nonce-" + n + "'");
      for (auto& h : script_hashes) sources.push_back(h);
    }
    // The separator goes in front of every directive but the first, so the header has no trailing
    // "; ".
    if (!header.empty()) header += "; ";
    header += name;
    for (auto& s : sources) header += " " + s;
  }
  return header;
}

UpdaterConfig updater() {
  UpdaterConfig out;
  // With no base address the endpoint list stays empty. Trailing slashes are cut first, so a base
  // ending in "//" still gets a single slash before "updater".
  if (std::string base = service_settings::updater_base_url(); !base.empty()) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    out.endpoints.push_back(base + "/updater/latest.json");
  }
  out.pubkey = service_settings::updater_pubkey();
  return out;
}

}  // namespace config
