#pragma once
// The navigation policy of browser tiles: web pages only, and no local or private network address unless
// the tile may open them. Host names are resolved on a short-lived thread of their own, waited for with a
// limit; a probe that outlives the wait ends on its own and its answer is dropped.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/network_address.h"
#include "browser/web_url.h"
#include "core/result.h"

inline constexpr const char* nav_scheme_text = "Browser navigation is limited to http and https URLs.";
inline constexpr const char* nav_local_text = "Browser navigation to local or private network addresses is blocked.";
inline constexpr const char* nav_timeout_text = "Browser navigation host resolution timed out.";
inline constexpr const char* nav_unresolved_text = "Browser navigation host could not be resolved.";

using HostResolver = std::function<Result<std::vector<IpAddress>>(const std::string& host, uint16_t port)>;

// What a check uses besides the URL; tests inject all three.
struct NavigationCheck {
  HostResolver resolve;         // the system resolver by default
  AddressClassifier is_local;   // `is_local_or_private` by default
  std::chrono::milliseconds limit{3000};
};

[[nodiscard]] const NavigationCheck& system_navigation_check();
// The system resolver (getaddrinfo, IPv4 and IPv6); an address literal yields itself without a lookup.
[[nodiscard]] Result<std::vector<IpAddress>> resolve_with_system(const std::string& host, uint16_t port);

// How a time-limited lookup ended; `failed` when its thread could not start or the resolver threw.
enum class LookupOutcome { answered, timed_out, stopped, failed };
struct HostLookup {
  LookupOutcome outcome = LookupOutcome::failed;
  Result<std::vector<IpAddress>> addresses;  // the resolver's answer, when answered
};

// Resolves on a short-lived thread of its own and waits up to `limit` for the answer, looking at `stop`
// (when given) every 50 ms. A lookup can block far longer than that: it ends on its own and its answer is
// dropped.
[[nodiscard]] HostLookup lookup_host_within(const HostResolver& resolve, const std::string& host, uint16_t port,
                                            std::chrono::milliseconds limit, const std::atomic<bool>* stop = nullptr);

// Blocks for up to `check.limit` when the host needs resolving.
[[nodiscard]] Status check_navigation_url(const WebUrl& url, bool allow_local,
                                          const NavigationCheck& check = system_navigation_check());
