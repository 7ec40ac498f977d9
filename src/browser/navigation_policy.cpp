/*
 * Decides whether a tile may open a URL and runs the host lookup that decision needs.
 * check_navigation_url settles what the text alone can show, then sends the prepared name to
 * lookup_host_within, which runs the resolver on a detached thread and waits for a limited time.
 * The addresses that come back are tested with the same classifier as the literal host. The
 * waiting caller and the lookup thread share nothing but the promise.
 */
#include "browser/navigation_policy.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "core/task_pool.h"

namespace {

constexpr const char* nav_host_text = "Browser navigation requires a host.";

}  // namespace

Result<std::vector<IpAddress>> resolve_with_system(const std::string& host, uint16_t port) {
  if (auto literal = parse_ip_literal(host)) return std::vector<IpAddress>{*literal};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // With one socket type asked for, getaddrinfo does not list each address again for every type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return fail(nav_unresolved_text);
  std::vector<IpAddress> out;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) {
      Ipv4Address a;
      // The bytes are copied in network order, so a[0] is the first part of the dotted form.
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

HostLookup lookup_host_within(const HostResolver& resolve, const std::string& host, uint16_t port,
                              std::chrono::milliseconds limit, const std::atomic<bool>* stop) {
  using Answer = std::optional<Result<std::vector<IpAddress>>>;  // none when the resolver threw
  // Owned jointly with the thread, so a late answer still has a place to go after this call has
  // returned. Unlike one from std::async, this future does not wait for the thread when it is
  // destroyed.
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  try {
    // The thread owns copies of everything it uses: it may outlive this call.
    std::thread([answer, resolve, host, port] {
      try {
        answer->set_value(resolve(host, port));
      } catch (...) {
        // When the resolver throws, set_value has not run yet, so the promise can still take this
        // empty answer. An exception leaving the thread would end the program.
        answer->set_value(std::nullopt);
      }
    }).detach();
  } catch (const std::system_error&) {
    return {};
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto slice = stop ? std::chrono::milliseconds(50) : limit;
  // The wait never runs past the deadline: with 20 ms left, a 50 ms slice is cut to 20 ms.
  while (future.wait_for(std::min<std::chrono::steady_clock::duration>(slice, deadline - std::chrono::steady_clock::now())) !=
         std::future_status::ready) {
    if (stop && *stop) return {LookupOutcome::stopped, {}};
    if (std::chrono::steady_clock::now() >= deadline) return {LookupOutcome::timed_out, {}};
  }
  Answer got = future.get();
  if (!got) return {};
  return {LookupOutcome::answered, std::move(*got)};
}

Status check_navigation_url(const WebUrl& url, bool allow_local, const NavigationCheck& check) {
  if (url.scheme != "http" && url.scheme != "https") return fail(nav_scheme_text);
  if (!url.has_host()) return fail(nav_host_text);
  if (allow_local) return {};
  if (is_local_network_host(url.host, check.is_local)) return fail(nav_local_text);
  uint16_t port = url.port_or_default().value_or(0);
  std::string name = prepare_host_for_lookup(url.host);

  HostLookup lookup = lookup_host_within(check.resolve, name, port, check.limit);
  if (lookup.outcome != LookupOutcome::answered) return fail(nav_timeout_text);
  if (!lookup.addresses) return fail(nav_unresolved_text);
  // One local address among several public ones is enough to refuse the host.
  for (const IpAddress& address : *lookup.addresses)
    if (check.is_local(address)) return fail(nav_local_text);
  return {};
}
