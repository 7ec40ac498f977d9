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

using Ipv4Address = std::array<uint8_t, 4>;
using Ipv6Address = std::array<uint8_t, 16>;
using IpAddress = std::variant<Ipv4Address, Ipv6Address>;

[[nodiscard]] bool is_local_or_private(const IpAddress& address);
using AddressClassifier = std::function<bool(const IpAddress&)>;

// An address in the standard text forms only: four decimal parts 0-255 without leading zeros, or IPv6 text
// (with "::" and an optional dotted tail, no zone index).
[[nodiscard]] std::optional<IpAddress> parse_ip_literal(std::string_view text);

// True for an empty host, "localhost", names ending in ".localhost" or ".local", and address literals in
// the table. The text is trimmed of Unicode white space, then of leading "[" and trailing "]", and ASCII
// letters are lower-cased first. Makes no lookup.
[[nodiscard]] bool is_local_network_host(std::string_view host, const AddressClassifier& is_local = is_local_or_private);

// The same preparation as `is_local_network_host` applies to a host before it is resolved.
[[nodiscard]] std::string prepare_host_for_lookup(std::string_view host);
