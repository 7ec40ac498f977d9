/*
 * Resolves the addresses and keys of outside services and derives from them what the front end
 * needs. Every value goes through setting(), which prefers an environment variable over the
 * compiled default. frontend_settings gathers the front end's values into one JSON object, and
 * frontend_connect_origins reduces the service addresses to origins for the content-security
 * policy. Nothing is cached, so each call reads the environment again.
 */
#include "config/service_settings.h"

#include <algorithm>
#include <cstdlib>

#ifndef ELVORA_DEFAULT_CRASH_REPORT_DSN
// Each default below may be defined by the build and must then be a string literal, because it is
// passed on as a C string. The guards make an undefined one an empty string, which counts as not
// configured.
#define ELVORA_DEFAULT_CRASH_REPORT_DSN ""
#endif
#ifndef ELVORA_DEFAULT_UPDATER_ENDPOINT
#define ELVORA_DEFAULT_UPDATER_ENDPOINT ""
#endif
#ifndef ELVORA_DEFAULT_UPDATER_PUBKEY
#define ELVORA_DEFAULT_UPDATER_PUBKEY ""
#endif
#ifndef ELVORA_DEFAULT_ACCOUNT_URL
#define ELVORA_DEFAULT_ACCOUNT_URL ""
#endif
#ifndef ELVORA_DEFAULT_ACCOUNT_KEY
#define ELVORA_DEFAULT_ACCOUNT_KEY ""
#endif
#ifndef ELVORA_DEFAULT_CLOUD_API_URL
#define ELVORA_DEFAULT_CLOUD_API_URL ""
#endif
#ifndef ELVORA_DEFAULT_BOT_CHECK_SCRIPT_URL
#define ELVORA_DEFAULT_BOT_CHECK_SCRIPT_URL ""
#endif
#ifndef ELVORA_DEFAULT_BOT_CHECK_SITE_KEY
#define ELVORA_DEFAULT_BOT_CHECK_SITE_KEY ""
#endif
#ifndef ELVORA_DEFAULT_FRONTEND_CRASH_REPORT_DSN
#define ELVORA_DEFAULT_FRONTEND_CRASH_REPORT_DSN ""
#endif
#ifndef ELVORA_DEFAULT_ANALYTICS_KEY
#define ELVORA_DEFAULT_ANALYTICS_KEY ""
#endif
#ifndef ELVORA_DEFAULT_SEARCH_SUGGESTIONS_URL
#define ELVORA_DEFAULT_SEARCH_SUGGESTIONS_URL ""
#endif
#ifndef ELVORA_DEFAULT_ANALYTICS_HOST
#define ELVORA_DEFAULT_ANALYTICS_HOST ""
#endif

#ifndef ELVORA_DEFAULT_PRIVACY_URL
#define ELVORA_DEFAULT_PRIVACY_URL ""
#endif
#ifndef ELVORA_DEFAULT_TERMS_URL
#define ELVORA_DEFAULT_TERMS_URL ""
#endif

namespace service_settings {
namespace {

// A variable that is set but empty still wins, which lets the environment switch off a service
// that has a compiled address. The value is copied into a string at once, so later changes to the
// environment do not affect it.
std::string setting(const char* variable, const char* compiled) {
  if (const char* value = std::getenv(variable)) return value;
  return compiled;
}

// Settings of the front end only. None is a secret: the account key is the service's publishable key.
// "ELVORA_ACCOUNT_URL": the account service's base address.
std::string account_url() { return setting("ELVORA_ACCOUNT_URL", ELVORA_DEFAULT_ACCOUNT_URL); }
// "ELVORA_ACCOUNT_KEY": the account service's publishable key.
std::string account_publishable_key() { return setting("ELVORA_ACCOUNT_KEY", ELVORA_DEFAULT_ACCOUNT_KEY); }
// "ELVORA_CLOUD_API_URL": the cloud service's base address, without a trailing slash.
std::string cloud_api_url() {
  // Every trailing slash is removed, so a request path starting with "/" can be appended without
  // doubling it.
  std::string url = setting("ELVORA_CLOUD_API_URL", ELVORA_DEFAULT_CLOUD_API_URL);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}
// "ELVORA_BOT_CHECK_SITE_KEY": the bot-check site key.
std::string bot_check_site_key() { return setting("ELVORA_BOT_CHECK_SITE_KEY", ELVORA_DEFAULT_BOT_CHECK_SITE_KEY); }
// "ELVORA_FRONTEND_CRASH_REPORT_DSN": the front end's own crash-report project address.
std::string frontend_crash_report_dsn() {
  return setting("ELVORA_FRONTEND_CRASH_REPORT_DSN", ELVORA_DEFAULT_FRONTEND_CRASH_REPORT_DSN);
}
// "ELVORA_ANALYTICS_KEY" and "ELVORA_ANALYTICS_HOST": the usage-analytics project key and ingest address.
std::string analytics_key() { return setting("ELVORA_ANALYTICS_KEY", ELVORA_DEFAULT_ANALYTICS_KEY); }
std::string analytics_host() { return setting("ELVORA_ANALYTICS_HOST", ELVORA_DEFAULT_ANALYTICS_HOST); }
// "ELVORA_PRIVACY_URL" and "ELVORA_TERMS_URL": the web site's privacy-policy and terms pages.
std::string privacy_url() { return setting("ELVORA_PRIVACY_URL", ELVORA_DEFAULT_PRIVACY_URL); }
std::string terms_url() { return setting("ELVORA_TERMS_URL", ELVORA_DEFAULT_TERMS_URL); }

}  // namespace

// This is the native program's address; the pages receive a separate one from
// frontend_crash_report_dsn.
std::string crash_report_dsn() { return setting("ELVORA_CRASH_REPORT_DSN", ELVORA_DEFAULT_CRASH_REPORT_DSN); }
// Returned as configured; config::updater() cuts trailing slashes before it adds the feed path.
std::string updater_base_url() { return setting("ELVORA_UPDATER_ENDPOINT", ELVORA_DEFAULT_UPDATER_ENDPOINT); }
std::string search_suggestions_url() {
  return setting("ELVORA_SEARCH_SUGGESTIONS_URL", ELVORA_DEFAULT_SEARCH_SUGGESTIONS_URL);
}
std::string updater_pubkey() { return setting("ELVORA_UPDATER_PUBKEY", ELVORA_DEFAULT_UPDATER_PUBKEY); }
// Used twice: the pages get the full address through frontend_settings, while the policy takes its
// origin for scripts and frames.
std::string bot_check_script_url() {
  return setting("ELVORA_BOT_CHECK_SCRIPT_URL", ELVORA_DEFAULT_BOT_CHECK_SCRIPT_URL);
}

// Every member is present even when its service is not configured; the value is then an empty
// string. The member names are a contract with the page scripts, so renaming one here needs the
// same change there.
Json frontend_settings() {
  Json out = Json::object();
  out["accountUrl"] = account_url();
  out["accountKey"] = account_publishable_key();
  out["cloudApiBaseUrl"] = cloud_api_url();
  out["botCheckScriptUrl"] = bot_check_script_url();
  out["botCheckSiteKey"] = bot_check_site_key();
  out["crashReportDsn"] = frontend_crash_report_dsn();
  out["analyticsKey"] = analytics_key();
  out["analyticsHost"] = analytics_host();
  out["privacyUrl"] = privacy_url();
  out["termsUrl"] = terms_url();
  return out;
}

std::string origin_of(const std::string& url) {
  const auto scheme_end = url.find("://");
  // A missing separator or an empty scheme, as in "://h", counts as no origin.
  if (scheme_end == std::string::npos || scheme_end == 0) return "";
  const auto host_start = scheme_end + 3;
  // The authority ends at the first path, query or fragment mark, or at the end of the text.
  auto host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string::npos) host_end = url.size();
  std::string authority = url.substr(host_start, host_end - host_start);
  // Credentials never belong in an origin.
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return "";
  return url.substr(0, scheme_end) + "://" + authority;
}

// The bot-check origin is not included, since csp_directives adds it to script-src and frame-src
// itself.
std::vector<std::string> frontend_connect_origins() {
  std::vector<std::string> out;
  for (const std::string& url : {account_url(), cloud_api_url(), frontend_crash_report_dsn(), analytics_host()}) {
    std::string origin = origin_of(url);
    // Unset services give an empty origin, which would leave a blank source in the policy. Two
    // services on one host are listed once, and the order of first appearance is kept.
    if (!origin.empty() && std::find(out.begin(), out.end(), origin) == out.end()) out.push_back(origin);
  }
  return out;
}

}  // namespace service_settings
