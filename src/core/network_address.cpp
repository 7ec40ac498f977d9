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
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (value & mask) == network;
}

bool is_local_ipv4(const Ipv4Address& a) {
  return in_prefix(a, 0x00000000, 8) || in_prefix(a, 0x0a000000, 8) || in_prefix(a, 0x64400000, 10) ||
         in_prefix(a, 0x7f000000, 8) || in_prefix(a, 0xa9fe0000, 16) || in_prefix(a, 0xac100000, 12) ||
         in_prefix(a, 0xc0a80000, 16) || in_prefix(a, 0xc6120000, 15) || a[0] >= 224;
}

// The IPv4 address that an IPv4-mapped (::ffff:a.b.c.d) or IPv4-compatible (::a.b.c.d) form carries.
std::optional<Ipv4Address> embedded_ipv4(const Ipv6Address& a) {
  for (int i = 0; i < 10; ++i)
    if (a[i] != 0) return std::nullopt;
  const bool mapped = a[10] == 0xff && a[11] == 0xff;
  const bool compatible = a[10] == 0 && a[11] == 0;
  if (!mapped && !compatible) return std::nullopt;
  return Ipv4Address{a[12], a[13], a[14], a[15]};
}

bool is_local_ipv6(const Ipv6Address& a) {
  bool first_ten_zero = true;
  for (int i = 0; i < 10; ++i) first_ten_zero = first_ten_zero && a[i] == 0;
  bool zero_to_14 = first_ten_zero && a[10] == 0 && a[11] == 0 && a[12] == 0 && a[13] == 0 && a[14] == 0;
  if (zero_to_14 && (a[15] == 0 || a[15] == 1)) return true;  // :: and ::1
  // Both embedded forms reach the IPv4 address they carry.
  if (auto v4 = embedded_ipv4(a)) return is_local_ipv4(*v4);
  if ((a[0] & 0xfe) == 0xfc) return true;                     // fc00::/7
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return true;     // fe80::/10
  return a[0] == 0xff;                                        // ff00::/8
}

std::optional<Ipv4Address> parse_dotted_decimal(std::string_view text) {
  Ipv4Address out{};
  int part = 0;
  size_t i = 0;
  while (part < 4) {
    size_t start = i;
    unsigned value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) value = value * 10 + (text[i++] - '0');
    size_t digits = i - start;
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

IpAddress unmapped(const IpAddress& address) {
  auto* v6 = std::get_if<Ipv6Address>(&address);
  if (!v6) return address;
  if (auto v4 = embedded_ipv4(*v6)) return *v4;
  return address;
}

}  // namespace

bool detail::is_local_address(const IpAddress& address, const std::vector<IpAddress>& own) {
  if (auto* v4 = std::get_if<Ipv4Address>(&address)) {
    if (is_local_ipv4(*v4)) return true;
  } else if (is_local_ipv6(std::get<Ipv6Address>(address))) {
    return true;
  }
  // The machine's own addresses reach its own services whatever their range; an IPv4 address also in
  // its IPv6-mapped and -compatible forms.
  const IpAddress plain = unmapped(address);
  return std::find(own.begin(), own.end(), plain) != own.end();
}

bool is_local_or_private(const IpAddress& address) {
  return detail::is_local_address(address, detail::own_interface_addresses());
}

std::vector<IpAddress> detail::own_interface_addresses() {
  std::vector<IpAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr) continue;
    if (it->ifa_addr->sa_family == AF_INET) {
      Ipv4Address a{};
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

std::optional<IpAddress> parse_ip_literal(std::string_view text) {
  if (auto v4 = parse_dotted_decimal(text)) return IpAddress(*v4);
  if (text.find('%') != std::string_view::npos || text.find(':') == std::string_view::npos) return std::nullopt;
  Ipv6Address v6{};
  if (inet_pton(AF_INET6, std::string(text).c_str(), v6.data()) != 1) return std::nullopt;
  return IpAddress(v6);
}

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
  if (name.empty() || name == "localhost" || name.ends_with(".localhost") || name.ends_with(".local")) return true;
  auto address = parse_ip_literal(text);
  return address && is_local(*address);
}
