/*
 * Decides whether a host or address belongs to the local machine, a private network or another
 * special range. A host is normalised first, then checked against local names, and only then read
 * as an address literal for the caller's classifier; no name is resolved here. Addresses are
 * tested against fixed ranges and then against the machine's own interfaces. An IPv6 address is
 * also judged by the IPv4 addresses it carries.
 */
#include "core/network_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include <string>

#include "core/text.h"
#include "core/unicode_text.h"

namespace {

bool in_prefix(const Ipv4Address& a, uint32_t network, int bits) {
  uint32_t value = uint32_t{a[0]} << 24 | uint32_t{a[1]} << 16 | uint32_t{a[2]} << 8 | a[3];
  // Zero bits is handled apart because shifting a 32-bit value by 32 is undefined.
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (value & mask) == network;
}

bool is_local_ipv4(const Ipv4Address& a) {
  return in_prefix(a, 0x00000000, 8) || in_prefix(a, 0x0a000000, 8) || in_prefix(a, 0x64400000, 10) ||
         in_prefix(a, 0x7f000000, 8) || in_prefix(a, 0xa9fe0000, 16) || in_prefix(a, 0xac100000, 12) ||
         in_prefix(a, 0xc0a80000, 16) || in_prefix(a, 0xc6120000, 15) || a[0] >= 224;
}

// Tests bytes from `from` up to but not including `to`.
bool all_zero(const Ipv6Address& a, int from, int to) {
  for (int i = from; i < to; ++i)
    if (a[i] != 0) return false;
  return true;
}

// Takes four bytes starting at `at`, which may be 12 at most in a 16-byte address.
Ipv4Address ipv4_at(const Ipv6Address& a, int at) { return {a[at], a[at + 1], a[at + 2], a[at + 3]}; }

// The IPv4 addresses that an IPv6 address carries and reaches: IPv4-mapped (::ffff:a.b.c.d),
// IPv4-compatible (::a.b.c.d), IPv4-translated (::ffff:0:a.b.c.d), NAT64 through the well-known prefix
// (64:ff9b::a.b.c.d), 6to4 (2002:aabb:ccdd::/48) and Teredo (2001::/32: the server, and the client with
// its bits inverted).
std::vector<Ipv4Address> embedded_ipv4(const Ipv6Address& a) {
  if (all_zero(a, 0, 10) && ((a[10] == 0xff && a[11] == 0xff) || (a[10] == 0 && a[11] == 0))) return {ipv4_at(a, 12)};
  if (all_zero(a, 0, 8) && a[8] == 0xff && a[9] == 0xff && a[10] == 0 && a[11] == 0) return {ipv4_at(a, 12)};
  if (a[0] == 0 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b && all_zero(a, 4, 12)) return {ipv4_at(a, 12)};
  // In 6to4 the IPv4 address follows the two prefix bytes, so 2002:a00:1:: carries 10.0.0.1.
  if (a[0] == 0x20 && a[1] == 0x02) return {ipv4_at(a, 2)};
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0 && a[3] == 0) {
    Ipv4Address client = ipv4_at(a, 12);
    for (uint8_t& byte : client) byte = static_cast<uint8_t>(~byte);
    return {ipv4_at(a, 4), client};
  }
  return {};
}

bool is_local_ipv6(const Ipv6Address& a) {
  if (all_zero(a, 0, 15) && (a[15] == 0 || a[15] == 1)) return true;  // :: and ::1
  // Where in 64:ff9b:1::/48 (local-use translation) the IPv4 address sits is the network's own choice of
  // prefix length, so none of the range is taken as public.
  if (a[0] == 0 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b && a[4] == 0 && a[5] == 1) return true;
  // One local address among those carried is enough, so a Teredo address counts as local through
  // its server or its client.
  for (const Ipv4Address& v4 : embedded_ipv4(a))
    if (is_local_ipv4(v4)) return true;
  // The mask ignores the lowest bit, so both 0xfc and 0xfd match.
  if ((a[0] & 0xfe) == 0xfc) return true;                     // fc00::/7
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return true;     // fe80::/10
  return a[0] == 0xff;                                        // ff00::/8
}

// Accepts exactly four decimal parts from 0 to 255, with no sign, space or short form.
std::optional<Ipv4Address> parse_dotted_decimal(std::string_view text) {
  Ipv4Address out{};
  int part = 0;
  size_t i = 0;
  while (part < 4) {
    size_t start = i;
    unsigned value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) value = value * 10 + (text[i++] - '0');
    size_t digits = i - start;
    // A leading zero is refused because some readers take "010" as octal 8. A fourth digit is not
    // consumed above, so "1234" fails at the test for the dot or the end.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    out[part++] = static_cast<uint8_t>(value);
    if (part < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

}  // namespace

// The caller passes the machine's own addresses, so the result depends only on the arguments.
bool detail::is_local_address(const IpAddress& address, const std::vector<IpAddress>& own) {
  if (auto* v4 = std::get_if<Ipv4Address>(&address)) {
    if (is_local_ipv4(*v4)) return true;
  } else if (is_local_ipv6(std::get<Ipv6Address>(address))) {
    return true;
  }
  // The machine's own addresses reach its own services whatever their range; an IPv4 address also in
  // every IPv6 form that carries it.
  auto is_own = [&](const IpAddress& candidate) { return std::find(own.begin(), own.end(), candidate) != own.end(); };
  if (is_own(address)) return true;
  auto* v6 = std::get_if<Ipv6Address>(&address);
  if (!v6) return false;
  for (const Ipv4Address& v4 : embedded_ipv4(*v6))
    if (is_own(v4)) return true;
  return false;
}

// Reads the interface list anew at each call, so address changes are noticed.
bool is_local_or_private(const IpAddress& address) {
  return detail::is_local_address(address, detail::own_interface_addresses());
}

std::vector<IpAddress> detail::own_interface_addresses() {
  std::vector<IpAddress> out;
  ifaddrs* list = nullptr;
  // On failure the list is empty, and is_local_address then decides by the fixed ranges alone.
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // An interface entry may have no address at all.
    if (!it->ifa_addr) continue;
    if (it->ifa_addr->sa_family == AF_INET) {
      Ipv4Address a{};
      // The address is stored in network byte order, so a plain copy puts the first dotted part in
      // a[0], as in_prefix expects.
      std::memcpy(a.data(), &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, 4);
      out.push_back(a);
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      Ipv6Address a{};
      std::memcpy(a.data(), &reinterpret_cast<sockaddr_in6*>(it->ifa_addr)->sin6_addr, 16);
      out.push_back(a);
    }
  }
  freeifaddrs(list);
  return out;
}

// Tries dotted decimal first. Text with a zone ("%eth0") or without a colon is no literal here.
std::optional<IpAddress> parse_ip_literal(std::string_view text) {
  if (auto v4 = parse_dotted_decimal(text)) return IpAddress(*v4);
  if (text.find('%') != std::string_view::npos || text.find(':') == std::string_view::npos) return std::nullopt;
  Ipv6Address v6{};
  if (inet_pton(AF_INET6, std::string(text).c_str(), v6.data()) != 1) return std::nullopt;
  return IpAddress(v6);
}

// White space goes first so that the brackets stand at the ends: " [::1] " becomes "::1".
std::string prepare_host_for_lookup(std::string_view host) {
  std::string_view text = trim_unicode_whitespace(host);
  while (!text.empty() && text.front() == '[') text.remove_prefix(1);
  while (!text.empty() && text.back() == ']') text.remove_suffix(1);
  return ascii_lower(text);
}

bool is_local_network_host(std::string_view host, const AddressClassifier& is_local) {
  std::string text = prepare_host_for_lookup(host);
  // A fully qualified name ("localhost.") is the same name.
  std::string_view name = text;
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  // An empty host counts as local. The leading dots in the suffixes keep "mylocalhost" from
  // matching.
  if (name.empty() || name == "localhost" || name.ends_with(".localhost") || name.ends_with(".local")) return true;
  auto address = parse_ip_literal(text);
  return address && is_local(*address);
}
