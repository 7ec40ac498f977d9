#include "config/service_settings.h"

#include <cstdlib>

#ifndef ELVORA_DEFAULT_CRASH_REPORT_DSN
#define ELVORA_DEFAULT_CRASH_REPORT_DSN ""
#endif
#ifndef ELVORA_DEFAULT_UPDATER_ENDPOINT
#define ELVORA_DEFAULT_UPDATER_ENDPOINT ""
#endif
#ifndef ELVORA_DEFAULT_UPDATER_PUBKEY
#define ELVORA_DEFAULT_UPDATER_PUBKEY ""
#endif
#ifndef ELVORA_DEFAULT_BOT_CHECK_ORIGIN
#define ELVORA_DEFAULT_BOT_CHECK_ORIGIN ""
#endif

namespace service_settings {
namespace {

std::string setting(const char* variable, const char* compiled) {
  if (const char* value = std::getenv(variable)) return value;
  return compiled;
}

}  // namespace

std::string crash_report_dsn() { return setting("ELVORA_CRASH_REPORT_DSN", ELVORA_DEFAULT_CRASH_REPORT_DSN); }
std::string updater_base_url() { return setting("ELVORA_UPDATER_ENDPOINT", ELVORA_DEFAULT_UPDATER_ENDPOINT); }
std::string updater_pubkey() { return setting("ELVORA_UPDATER_PUBKEY", ELVORA_DEFAULT_UPDATER_PUBKEY); }
std::string bot_check_script_origin() {
  return setting("ELVORA_BOT_CHECK_ORIGIN", ELVORA_DEFAULT_BOT_CHECK_ORIGIN);
}

}  // namespace service_settings
