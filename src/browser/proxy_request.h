#pragma once
// The request heads the tiles' network session sends to its proxy: "CONNECT host:port" for https and wss,
// absolute-form "GET http://host/path" for http and ws. Parsed strictly; what goes on to the site is
// rebuilt from the parsed parts, so a hop-by-hop header or a second host never passes through.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

inline constexpr const char* proxy_malformed_text = "The browser proxy refused a malformed request.";

struct ProxyRequest {
  std::string method;
  std::string host;    // lower-cased; an IPv6 literal without its brackets
  uint16_t port = 0;
  std::string target;  // origin-form path and query; empty for CONNECT
  std::string version; // "HTTP/1.0" or "HTTP/1.1"
  bool connect = false;
  bool upgrade = false;  // a WebSocket (or other) upgrade: the connection stays open after the answer
  std::vector<std::pair<std::string, std::string>> headers;  // end-to-end headers as sent, in order
};

// `head` is everything up to and including the blank line.
[[nodiscard]] Result<ProxyRequest> parse_proxy_request(std::string_view head);
// The head sent to the site: origin-form, the URL's own Host, "Connection: close" unless upgrading.
[[nodiscard]] std::string upstream_request_head(const ProxyRequest& request);
// The site's answer head with its connection headers replaced by "Connection: close", so the session
// never sends a request for another host on the same connection. Heads that cannot be read are refused.
[[nodiscard]] Result<std::string> closing_response_head(std::string_view head);
// The status code of a response head, or 0.
[[nodiscard]] int response_status(std::string_view head);
