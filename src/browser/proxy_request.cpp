/*
 * Turns the head of a proxy request into a ProxyRequest and writes the heads that go on to the
 * site and back to the client. parse_proxy_request splits the head into lines, checks the request
 * line, has the target read by parse_authority for CONNECT or parse_absolute_target otherwise, and
 * then filters the headers. upstream_request_head builds the site's head from those parsed parts
 * alone, while closing_response_head copies the answer's lines except the connection headers. The
 * functions keep no state; parsing works on views into the caller's text, and the results own
 * their strings.
 */
#include "browser/proxy_request.h"

#include <algorithm>
#include <optional>

#include "core/network_address.h"
#include "core/text.h"

namespace {

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Refuses control characters except tab but lets bytes from 0x80 up pass. The cast matters where
// char is signed, as those bytes would otherwise compare as negative.
bool is_value_char(char c) { return c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f); }

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Lines of a head ending in an empty line; every line ends in CRLF and holds no lone CR or LF.
std::optional<std::vector<std::string_view>> head_lines(std::string_view head) {
  if (!head.ends_with("\r\n\r\n")) return std::nullopt;
  std::vector<std::string_view> lines;
  // Drops only the blank line's CRLF, so the last line keeps its own and the loop ends on an empty
  // rest: "A\r\nB\r\n\r\n" gives "A" and "B". The views point into head and are valid only as long
  // as it is.
  std::string_view rest = head.substr(0, head.size() - 2);
  while (!rest.empty()) {
    size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = rest.substr(0, end);
    // A reader that accepts a bare CR or LF as a line end would see more headers here than this
    // parser does.
    if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    lines.push_back(line);
    rest.remove_prefix(end + 2);
  }
  if (lines.empty()) return std::nullopt;
  return lines;
}

std::optional<uint16_t> parse_port(std::string_view text) {
  // Five digits at most keep the value at 99999 or below, so the sum cannot overflow before the
  // range test. "65536" and "0" are refused, and "00080" reads as 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// "host[:port]" with a name of letters, digits, "-", "_" and ".", or a bracketed IPv6 literal.
bool parse_authority(std::string_view authority, std::optional<uint16_t> default_port, ProxyRequest& out) {
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    // After the bracket comes either nothing or a colon with text: "[::1]" takes the default port,
    // "[::1]:" is refused.
    if (!after.empty() && (after.front() != ':' || after.size() == 1)) return false;
    if (!after.empty()) port = after.substr(1);
    auto literal = parse_ip_literal(host);
    if (!literal || !std::holds_alternative<Ipv6Address>(*literal)) return false;
  } else {
    // The last colon splits off the port, so IPv6 text without brackets leaves a colon in the host
    // and fails the character test below: "::1" would give the host ":" and the port "1".
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (host.empty()) return false;
    for (char c : host)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'))
        return false;
  }
  if (port.empty()) {
    // CONNECT passes no default and so has to name its port.
    if (!default_port) return false;
    out.port = *default_port;
  } else {
    auto number = parse_port(port);
    if (!number) return false;
    out.port = *number;
  }
  out.host = ascii_lower(host);
  return true;
}

// "http://host[:port]/path?query" or the same with "ws://"; no user part, no fragment.
bool parse_absolute_target(std::string_view target, ProxyRequest& out) {
  size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(target.substr(0, scheme_end));
  if (scheme != "http" && scheme != "ws") return false;
  std::string_view rest = target.substr(scheme_end + 3);
  // A query may follow the host directly, so "?" ends the authority as well as "/". When neither
  // occurs, the whole rest is the authority and the path is empty.
  size_t path_start = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_start);
  if (authority.find('@') != std::string_view::npos || !parse_authority(authority, uint16_t{80}, out)) return false;
  std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  if (path.find('#') != std::string_view::npos) return false;
  // The path is copied into the request line sent to the site, where a space or control character
  // would break the line's form.
  for (char c : path)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  out.target = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
  return true;
}

// Comma-separated tokens of a header value, lower-cased.
std::vector<std::string> header_tokens(std::string_view value) {
  std::vector<std::string> out;
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view part = trim_spaces(value.substr(0, comma));
    if (!part.empty()) out.push_back(ascii_lower(part));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return out;
}

bool is_hop_by_hop(const std::string& lower_name) {
  // "host" is listed because upstream_request_head writes its own from the parsed target.
  // "transfer-encoding" is not, so this list lets the header that describes the body's framing go
  // on to the site.
  static constexpr std::string_view names[] = {"connection", "proxy-connection", "keep-alive", "proxy-authorization",
                                               "proxy-authenticate", "te", "trailer", "upgrade", "host"};
  return std::find(std::begin(names), std::end(names), lower_name) != std::end(names);
}

std::string host_for_header(const ProxyRequest& request) {
  // Puts back the brackets that parse_authority removed, since a colon in the host can only come
  // from an IPv6 literal: "::1" with port 8080 becomes "[::1]:8080". Port 80 is left out as the
  // default.
  std::string host = request.host.find(':') != std::string::npos ? "[" + request.host + "]" : request.host;
  if (request.port != 80) host += ":" + std::to_string(request.port);
  return host;
}

}  // namespace

Result<ProxyRequest> parse_proxy_request(std::string_view head) {
  auto lines = head_lines(head);
  if (!lines) return fail(proxy_malformed_text);
  std::string_view line = (*lines)[0];
  size_t first = line.find(' ');
  size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) return fail(proxy_malformed_text);
  ProxyRequest out;
  out.method = std::string(line.substr(0, first));
  std::string_view target = line.substr(first + 1, second - first - 1);
  out.version = std::string(line.substr(second + 1));
  if (out.method.empty() || !std::all_of(out.method.begin(), out.method.end(), is_token_char) ||
      (out.version != "HTTP/1.1" && out.version != "HTTP/1.0"))
    return fail(proxy_malformed_text);
  out.connect = out.method == "CONNECT";
  // The method picks the target's form, so CONNECT with a URL or GET with a bare path is refused.
  if (out.connect ? !parse_authority(target, std::nullopt, out) : !parse_absolute_target(target, out))
    return fail(proxy_malformed_text);

  std::vector<std::string> connection_tokens;
  bool has_upgrade = false;
  bool has_length = false;
  bool has_chunked = false;
  std::optional<std::string> length;
  // Headers are collected first and filtered after the loop, because a Connection line may name a
  // header that came before it.
  std::vector<std::pair<std::string, std::string>> all;
  for (size_t i = 1; i < lines->size(); ++i) {
    std::string_view header = (*lines)[i];
    size_t colon = header.find(':');
    if (colon == 0 || colon == std::string_view::npos) return fail(proxy_malformed_text);
    std::string_view name = header.substr(0, colon);
    std::string_view value = trim_spaces(header.substr(colon + 1));
    // The name is not trimmed, so a space before the colon or a continuation line that starts with
    // a space is refused.
    if (!std::all_of(name.begin(), name.end(), is_token_char) || !std::all_of(value.begin(), value.end(), is_value_char))
      return fail(proxy_malformed_text);
    const std::string lower = ascii_lower(name);
    if (lower == "connection") {
      for (std::string& token : header_tokens(value)) connection_tokens.push_back(std::move(token));
    } else if (lower == "upgrade") {
      has_upgrade = !value.empty();
    } else if (lower == "content-length") {
      // Two differing lengths, or a length beside chunking, would let the site read another request.
      if (length && *length != value) return fail(proxy_malformed_text);
      length = std::string(value);
      has_length = true;
    } else if (lower == "transfer-encoding") {
      has_chunked = true;
    }
    all.emplace_back(std::string(name), std::string(value));
  }
  // Tested after the loop because the two headers can come in either order.
  if (has_length && has_chunked) return fail(proxy_malformed_text);
  // An upgrade takes both an Upgrade header with a value and the "upgrade" token in a Connection
  // header. One without the other is sent on as a plain request.
  out.upgrade = !out.connect && has_upgrade &&
                std::find(connection_tokens.begin(), connection_tokens.end(), "upgrade") != connection_tokens.end();
  for (auto& [name, value] : all) {
    const std::string lower = ascii_lower(name);
    // With "Connection: X-Trace", a header X-Trace is dropped too, wherever it stands.
    if (is_hop_by_hop(lower) || std::find(connection_tokens.begin(), connection_tokens.end(), lower) != connection_tokens.end())
      continue;
    out.headers.emplace_back(std::move(name), std::move(value));
  }
  // The filter above removed Upgrade as hop-by-hop. It is put back only for a real upgrade, to go
  // with the "Connection: Upgrade" that upstream_request_head writes.
  if (out.upgrade) {
    for (auto& [name, value] : all)
      if (ascii_lower(name) == "upgrade") out.headers.emplace_back("Upgrade", value);
  }
  return out;
}

std::string upstream_request_head(const ProxyRequest& request) {
  std::string head = request.method + " " + request.target + " " + request.version + "\r\n";
  head += "Host: " + host_for_header(request) + "\r\n";
  for (const auto& [name, value] : request.headers) head += name + ": " + value + "\r\n";
  head += request.upgrade ? "Connection: Upgrade\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

int response_status(std::string_view head) {
  // The fixed layout puts the minor version at index 7, a space at 8 and the status at 9 to 11, so
  // the length test covers every index read below.
  if (!head.starts_with("HTTP/1.") || head.size() < 12 || head[8] != ' ') return 0;
  int status = 0;
  for (size_t i = 9; i < 12; ++i) {
    if (head[i] < '0' || head[i] > '9') return 0;
    status = status * 10 + (head[i] - '0');
  }
  // A fourth digit is refused, so "HTTP/1.1 2045" gives 0. The "\r" allows a whole head whose
  // status line has no reason text, and a single line may simply end here.
  if (head.size() > 12 && head[12] != ' ' && head[12] != '\r') return 0;
  return status;
}

Result<std::string> closing_response_head(std::string_view head) {
  auto lines = head_lines(head);
  if (!lines || response_status((*lines)[0]) == 0) return fail("The site's answer could not be read.");
  std::string out = std::string((*lines)[0]) + "\r\n";
  for (size_t i = 1; i < lines->size(); ++i) {
    std::string_view line = (*lines)[i];
    // Trimming the name also catches "Connection : keep-alive", which would otherwise be passed on
    // beside the new header.
    const std::string name = ascii_lower(trim_spaces(line.substr(0, line.find(':'))));
    if (name == "connection" || name == "keep-alive" || name == "proxy-connection") continue;
    out += std::string(line) + "\r\n";
  }
  // This replaces a "Connection: Upgrade" as well, so an answer that accepts an upgrade would lose
  // it here.
  out += "Connection: close\r\n\r\n";
  return out;
}
