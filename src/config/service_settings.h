#pragma once
// Addresses and keys of the outside services. Each is fixed at build time and may be overridden by an
// environment variable (for tests and local peers). An empty value means "not configured": the feature
// says so and nothing is sent.
#include <string>
#include <vector>

#include "core/json.h"

namespace service_settings {

// "ELVORA_CRASH_REPORT_DSN": the native crash-report project address.
[[nodiscard]] std::string crash_report_dsn();
// "ELVORA_UPDATER_ENDPOINT": the update server's address; the feed is "<address>/updater/latest.json".
[[nodiscard]] std::string updater_base_url();
// "ELVORA_SEARCH_SUGGESTIONS_URL": the search-suggestion service's base address (the request path is
// "/complete/search").
[[nodiscard]] std::string search_suggestions_url();
// "ELVORA_UPDATER_PUBKEY": base64 of the minisign public-key file.
[[nodiscard]] std::string updater_pubkey();

// "ELVORA_BOT_CHECK_SCRIPT_URL": the address of the bot-check challenge script.
[[nodiscard]] std::string bot_check_script_url();

// The front end's settings as one object (camelCase members), handed to every app page.
[[nodiscard]] Json frontend_settings();
// "scheme://host[:port]" of an address, or "" when it has none.
[[nodiscard]] std::string origin_of(const std::string& url);
// Origins the pages may connect to (the configured front-end services), without repeats.
[[nodiscard]] std::vector<std::string> frontend_connect_origins();

}  // namespace service_settings
