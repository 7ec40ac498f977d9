#pragma once
// Absolute URLs as the WHATWG URL Standard parses and writes them: lower-cased schemes, hosts in their
// normal form (domains in IDNA ASCII, every IPv4 notation as dotted decimal, IPv6 compressed between
// brackets), default ports dropped, dot segments resolved. Every browser-tile address goes through it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

enum class HostKind { none, domain, ipv4, ipv6, opaque, empty };

struct WebUrl {
  std::string scheme;
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::none;
  std::string host;  // as written: "[::1]" keeps its brackets; empty when host_kind is none or empty
  std::optional<uint16_t> port;  // only a port other than the scheme's default
  bool opaque_path = false;
  std::vector<std::string> path;  // segments, or one opaque text
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  [[nodiscard]] bool has_host() const { return host_kind != HostKind::none; }
  [[nodiscard]] bool is_special() const;
  // The explicit port, else the scheme's default (80 for http, 443 for https), else none.
  [[nodiscard]] std::optional<uint16_t> port_or_default() const;
  [[nodiscard]] std::string serialize() const;
};

// Parses an absolute URL. Errors: "empty host", "invalid international domain name", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character", "relative URL without a base",
// "URLs more than 4 GB are not supported".
[[nodiscard]] Result<WebUrl> parse_web_url(std::string_view input);
