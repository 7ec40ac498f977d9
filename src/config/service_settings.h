#pragma once
// Addresses and keys of the outside services. Each is fixed at build time and may be overridden by an
// environment variable (for tests and local peers). An empty value means "not configured": the feature
// says so and nothing is sent.
#include <string>

namespace service_settings {

// "ELVORA_CRASH_REPORT_DSN": the native crash-report project address.
[[nodiscard]] std::string crash_report_dsn();
// "ELVORA_UPDATER_ENDPOINT": the update server's address; the feed is "<address>/updater/latest.json".
[[nodiscard]] std::string updater_base_url();
// "ELVORA_UPDATER_PUBKEY": base64 of the minisign public-key file.
[[nodiscard]] std::string updater_pubkey();
// "ELVORA_BOT_CHECK_ORIGIN": the https origin of the bot-check challenge script.
[[nodiscard]] std::string bot_check_script_origin();

}  // namespace service_settings
