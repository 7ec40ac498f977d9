#include "browser/navigation_policy.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <thread>

#include "core/task_pool.h"

namespace {

constexpr const char* nav_host_text = "Browser navigation requires a host.";

}  // namespace

Result<std::vector<IpAddress>> resolve_with_system(const std::string& host, uint16_t port) {
  if (auto literal = parse_ip_literal(host)) return std::vector<IpAddress>{*literal};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return fail(nav_unresolved_text);
  std::vector<IpAddress> out;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) {
      Ipv4Address a;
      std::memcpy(a.data(), &reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
      out.emplace_back(a);
    } else if (entry->ai_family == AF_INET6) {
      Ipv6Address a;
      std::memcpy(a.data(), &reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
      out.emplace_back(a);
    }
  }
  freeaddrinfo(found);
  return out;
}

const NavigationCheck& system_navigation_check() {
  static const NavigationCheck check{resolve_with_system, is_local_or_private, std::chrono::milliseconds(3000)};
  return check;
}

namespace {

// Resolves and classifies; sends exactly once (true: some address is local) or the unresolved text.
void probe_host_addresses(const std::string& host, uint16_t port, OneShot<Result<bool>>::Sender sender,
                          const NavigationCheck& check) {
  auto addresses = check.resolve(host, port);
  if (!addresses) {
    sender.send(fail(nav_unresolved_text));
    return;
  }
  bool local = false;
  for (const IpAddress& address : *addresses) {
    if (check.is_local(address)) {
      local = true;
      break;
    }
  }
  sender.send(local);
}

}  // namespace

Status check_navigation_url(const WebUrl& url, bool allow_local, const NavigationCheck& check) {
  if (url.scheme != "http" && url.scheme != "https") return fail(nav_scheme_text);
  if (!url.has_host()) return fail(nav_host_text);
  if (allow_local) return {};
  if (is_local_network_host(url.host, check.is_local)) return fail(nav_local_text);
  uint16_t port = url.port_or_default().value_or(0);
  std::string name = prepare_host_for_lookup(url.host);

  OneShot<Result<bool>> channel;
  // The probe owns copies of everything it uses: it may outlive this check.
  auto probe_check = std::make_shared<NavigationCheck>(check);
  try {
    std::thread([name, port, sender = channel.sender(), probe_check] {
      try {
        probe_host_addresses(name, port, sender, *probe_check);
      } catch (...) {
        report_uncaught("navigation host probe", std::current_exception());
      }
    }).detach();
  } catch (const std::system_error&) {
    return fail(nav_timeout_text);
  }
  auto received = channel.wait_for(check.limit);
  if (received.outcome != OneShotOutcome::value) return fail(nav_timeout_text);
  const Result<bool>& answer = received.value.value();
  if (!answer.has_value()) return fail(answer.error());
  if (answer.value()) return fail(nav_local_text);
  return {};
}
