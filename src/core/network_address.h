#pragma once
// Local and private network addresses: the one table that both the literal host test and the resolved
// addresses of a navigation check use.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

using Ipv4Address = std::array<uint8_t, 4>;
using Ipv6Address = std::array<uint8_t, 16>;
using IpAddress = std::variant<Ipv4Address, Ipv6Address>;

// The table (0.0.0.0/8, 10/8, 100.64/10, 127/8, 169.254/16, 172.16/12, 192.168/16, 198.18/15, 224/4 and
// above; ::, ::1, fc00::/7, fe80::/10, ff00::/8, 64:ff9b:1::/48, and every IPv6 form that carries an
// address of the IPv4 entries: IPv4-mapped, -compatible and -translated, NAT64, 6to4 and Teredo) and the
// machine's own interface addresses, read when asked (they change with the network).
[[nodiscard]] bool is_local_or_private(const IpAddress& address);
using AddressClassifier = std::function<bool(const IpAddress&)>;

// An address in the standard text forms only: four decimal parts 0-255 without leading zeros, or IPv6 text
// (with "::" and an optional dotted tail, no zone index).
[[nodiscard]] std::optional<IpAddress> parse_ip_literal(std::string_view text);

// True for an empty host, "localhost", names ending in ".localhost" or ".local" (a final dot allowed), and
// address literals in
// the table. The text is trimmed of Unicode white space, then of leading "[" and trailing "]", and ASCII
// letters are lower-cased first. Makes no lookup.
[[nodiscard]] bool is_local_network_host(std::string_view host, const AddressClassifier& is_local = is_local_or_private);

// The same preparation as `is_local_network_host` applies to a host before it is resolved.
[[nodiscard]] std::string prepare_host_for_lookup(std::string_view host);

// For the tests of network_address.cpp only.
namespace detail {

// The same with the machine's addresses given.
[[nodiscard]] bool is_local_address(const IpAddress& address, const std::vector<IpAddress>& own);
[[nodiscard]] std::vector<IpAddress> own_interface_addresses();

}  // namespace detail
