/*
 * Parses absolute URLs into a WebUrl and writes them back in a normal form, so that equivalent
 * spellings of a host or path give the same text. parse_web_url cleans the input, takes the scheme
 * off the front and the fragment and query off the end, then splits the rest into authority and
 * path. The scheme has to come first, because it decides which separators, default port, host
 * rules and encoding apply. The helpers work on views into the cleaned text and fill one shared
 * WebUrl; a failing step ends the parse.
 */
#include "browser/web_url.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

constexpr const char* empty_host = "empty host";
constexpr const char* invalid_idna = "invalid international domain name";
constexpr const char* invalid_port = "invalid port number";
constexpr const char* invalid_ipv4 = "invalid IPv4 address";
constexpr const char* invalid_ipv6 = "invalid IPv6 address";
constexpr const char* invalid_domain_character = "invalid domain character";
constexpr const char* relative_without_base = "relative URL without a base";
constexpr const char* too_long = "URLs more than 4 GB are not supported";

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool special_scheme(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Which characters are percent-encoded in which part of a URL. path extends query and userinfo
// extends path, while fragment is a set of its own that encodes "`" but not "#". "%" is in none of
// them, so an existing "%20" does not become "%2520".
enum class EncodeSet { c0, fragment, query, special_query, path, userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  // Controls, DEL and non-ASCII bytes belong to all the sets, so UTF-8 text is encoded byte by
  // byte: "é" becomes "%C3%A9".
  if (c < 0x20 || c > 0x7e) return true;
  if (set == EncodeSet::c0) return false;
  if (set == EncodeSet::fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::query) return query;
  if (set == EncodeSet::special_query) return query || c == '\'';
  bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (unsigned char c : text) {
    if (in_set(c, set))
      out += fmt::format("%{:02X}", c);
    else
      out += static_cast<char>(c);
  }
}

// Decodes in one pass, so "%2541" gives "%41" and not "A". A "%" without two hex digits after it
// stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_code_point(unsigned char c) {
  return forbidden_host_code_point(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// One part of an IPv4 host: decimal, "0x" hexadecimal or leading-"0" octal.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" counts as zero.
  if (part.empty()) return 0;
  uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (is_digit(c)) digit = c - '0';
    else if (radix == 16 && is_hex(c)) digit = lower(c) - 'a' + 10;
    else return std::nullopt;
    // Catches 8 and 9 in an octal part: "08" is no number, while "010" is 8.
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > 0xffffffffULL * 16) return value;  // large enough to fail the range test below
  }
  return value;
}

// Keeps empty parts, so the result has one part more than there are dots and is never empty:
// "a..b" gives "a", "", "b". The back() calls below rely on that.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Decides whether a host must be an IPv4 address. The last part alone counts, after one trailing
// dot is dropped: "1.2.3.4." and "foo.1" both qualify, and the second then fails in parse_ipv4
// instead of passing as a domain.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return std::all_of(last.begin() + 2, last.end(), is_hex);
  return false;
}

Result<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail(invalid_ipv4);
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = ipv4_number(part);
    if (!number) return fail(invalid_ipv4);
    numbers.push_back(*number);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail(invalid_ipv4);
  // The last number fills the bytes the earlier ones leave. "127.1" has two numbers, so the limit
  // is 1 << 24, and 1 + (127 << 24) is written 127.0.0.1.
  uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail(invalid_ipv4);
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

Result<std::string> parse_ipv6(std::string_view inside) {
  std::string text(inside);
  if (text.find('%') != std::string::npos) return fail(invalid_ipv6);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return fail(invalid_ipv6);
  std::array<uint16_t, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // The first longest run of two or more zero pieces is written "::".
  int best = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // The strict comparison keeps the earlier of two equal runs, and starting from 1 leaves a
    // single zero piece written as "0".
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // A piece printed before has left its ":", so one more completes the "::"; at the start both
      // are needed. 2001:db8:0:0:0:0:0:1 gives "2001:db8:", then ":", goes on at piece 7 and adds
      // "1".
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[i]);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// ASCII names, "xn--" labels included, are just lowered; other names go through libidn2 and come
// back in their "xn--" form.
Result<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out;
    for (char c : domain) out += lower(c);
    return out;
  }
  char* converted = nullptr;
  // Nontransitional processing keeps "ß" as a letter of its own instead of turning it into "ss";
  // the NFC flag has the library normalise the text first.
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(domain.c_str()), reinterpret_cast<uint8_t**>(&converted),
                          IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK || !converted) return fail(invalid_idna);
  std::string out(converted);
  idn2_free(converted);
  return out;
}

struct ParsedHost {
  HostKind kind;
  std::string text;
};

Result<ParsedHost> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    // Also refuses a lone "[", so the two brackets cut off below are really there.
    if (input.back() != ']') return fail(invalid_ipv6);
    return ParsedHost{HostKind::ipv6, TRY(parse_ipv6(input.substr(1, input.size() - 2)))};
  }
  if (!special) {
    for (unsigned char c : input)
      if (forbidden_host_code_point(c)) return fail(invalid_domain_character);
    std::string out;
    append_encoded(out, input, EncodeSet::c0);
    return ParsedHost{out.empty() ? HostKind::empty : HostKind::opaque, out};
  }
  // Decoding comes before the character tests so that they see what an escape stands for: "a%2Fb"
  // turns into "a/b" and is refused.
  std::string ascii = TRY(domain_to_ascii(percent_decode(input)));
  if (ascii.empty()) return fail(empty_host);
  for (unsigned char c : ascii)
    if (forbidden_domain_code_point(c)) return fail(invalid_domain_character);
  if (ends_in_a_number(ascii)) return ParsedHost{HostKind::ipv4, TRY(parse_ipv4(ascii))};
  return ParsedHost{HostKind::domain, ascii};
}

// The escaped spellings count as dots too, and they still look like this after append_encoded,
// which leaves "%" alone.
bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool double_dot(std::string_view s) {
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Path segments from `text` (which ends before "?" or "#").
void parse_path(WebUrl& url, std::string_view text) {
  bool special = url.is_special();
  auto separator = [&](char c) { return c == '/' || (special && c == '\\'); };
  // A leading separator starts the path; it is not a segment of its own.
  if (!text.empty() && separator(text.front())) text.remove_prefix(1);
  size_t start = 0;
  // Runs one step past the end so that the last segment is stored too. Empty text thus gives one
  // empty segment, which serialize writes as "/".
  for (size_t i = 0;; ++i) {
    bool end = i == text.size();
    if (!end && !separator(text[i])) continue;
    std::string_view raw = text.substr(start, i - start);
    std::string buffer;
    append_encoded(buffer, raw, EncodeSet::path);
    if (double_dot(buffer)) {
      if (!url.path.empty() && !(url.scheme == "file" && url.path.size() == 1 && windows_drive_letter(url.path[0])))
        url.path.pop_back();
      // A closing ".." still names a folder, so an empty segment keeps the slash: "/a/b/.." gives
      // "/a/". A closing "." does the same below.
      if (end) url.path.emplace_back();
    } else if (single_dot(buffer)) {
      if (end) url.path.emplace_back();
    } else {
      // Just the first segment of a file path can be a drive: "C|" becomes "C:".
      if (url.scheme == "file" && url.path.empty() && windows_drive_letter(buffer)) buffer[1] = ':';
      url.path.push_back(std::move(buffer));
    }
    if (end) break;
    start = i + 1;
  }
}

std::string_view strip(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  return input;
}

}  // namespace

bool WebUrl::is_special() const { return special_scheme(scheme); }

std::optional<uint16_t> WebUrl::port_or_default() const { return port ? port : default_port(scheme); }

std::string WebUrl::serialize() const {
  std::string out = scheme + ":";
  if (has_host()) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += fmt::format(":{}", *port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without it the path would begin with "//" and be read back as an authority: "foo:/.//x" has
    // the segments "" and "x".
    out += "/.";
  }
  if (opaque_path) {
    out += path.empty() ? "" : path[0];
  } else {
    for (const std::string& segment : path) out += "/" + segment;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

namespace {

// The scheme, lower-cased, into `url`; the text after its ":".
Result<std::string_view> take_scheme(std::string_view input, WebUrl& url) {
  size_t colon = input.find(':');
  // There is no base to resolve against, so text without a scheme fails. "host.name:80" passes
  // with "host.name" as its scheme, because dots are allowed in one.
  if (input.empty() || !is_alpha(input[0]) || colon == std::string_view::npos) return fail(relative_without_base);
  for (size_t i = 0; i < colon; ++i) {
    char c = input[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return fail(relative_without_base);
    url.scheme += lower(c);
  }
  return input.substr(colon + 1);
}

// The fragment into `url` and the query's raw text off the end of `rest`; what stays is authority and path.
std::optional<std::string_view> take_fragment_and_query(std::string_view& rest, WebUrl& url) {
  // The fragment goes first because a "?" after "#" belongs to it: "/a#b?c" has the fragment "b?c"
  // and no query.
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment.emplace();
    append_encoded(*url.fragment, rest.substr(hash + 1), EncodeSet::fragment);
    rest = rest.substr(0, hash);
  }
  size_t question = rest.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = rest.substr(question + 1);
  rest = rest.substr(0, question);
  return query;
}

// A port's digits: none for the scheme's default port.
Result<std::optional<uint16_t>> parse_port(std::string_view port_text, std::string_view scheme) {
  if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return fail(invalid_port);
  uint64_t port = 0;
  for (char c : port_text) {
    port = port * 10 + (c - '0');
    // Tested at each digit, so a long run of digits cannot overflow. Leading zeros do no harm:
    // "00080" is 80.
    if (port > 65535) return fail(invalid_port);
  }
  if (default_port(scheme) == port) return std::optional<uint16_t>();
  return std::optional<uint16_t>(static_cast<uint16_t>(port));
}

// User, password, host and port of an authority of any scheme but "file".
Status take_authority(std::string_view auth, bool special, WebUrl& url) {
  // The last "@" ends the user part and the first ":" in it starts the password: "u@v:p@h" gives
  // user "u%40v", password "p" and host "h".
  size_t at = auth.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view info = auth.substr(0, at);
    auth = auth.substr(at + 1);
    size_t split = info.find(':');
    append_encoded(url.username, info.substr(0, split), EncodeSet::userinfo);
    if (split != std::string_view::npos) append_encoded(url.password, info.substr(split + 1), EncodeSet::userinfo);
  }
  // The port begins at the last ":" outside an IPv6 literal.
  size_t close = auth.rfind(']');
  size_t port_colon = auth.rfind(':');
  std::string_view host_text = auth;
  if (port_colon != std::string_view::npos && (close == std::string_view::npos || port_colon > close)) {
    host_text = auth.substr(0, port_colon);
    std::string_view port_text = auth.substr(port_colon + 1);
    if (!port_text.empty()) url.port = TRY(parse_port(port_text, url.scheme));
  }
  if (special && host_text.empty()) return fail(empty_host);
  ParsedHost host = TRY(parse_host(host_text, special));
  url.host_kind = host.kind;
  url.host = host.text;
  return {};
}

// A "file" URL's host: empty for none and for "localhost".
Status take_file_host(std::string_view auth, WebUrl& url) {
  if (auth.empty()) {
    url.host_kind = HostKind::empty;
    return {};
  }
  // Parsed by the rules for special schemes, so "LOCALHOST" is lowered before the comparison. User
  // and port are not split off here: a ":" outside an IPv6 literal makes the host invalid.
  ParsedHost host = TRY(parse_host(auth, true));
  url.host_kind = host.text == "localhost" ? HostKind::empty : host.kind;
  url.host = host.text == "localhost" ? "" : host.text;
  return {};
}

}  // namespace

Result<WebUrl> parse_web_url(std::string_view raw) {
  if (raw.size() > 0xffffffffULL) return fail(too_long);
  std::string cleaned;
  // Tabs and line breaks are dropped wherever they stand, not just at the ends.
  for (char c : strip(raw))
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;

  WebUrl url;
  // rest and query are views into cleaned, which must therefore stay unchanged until the URL is
  // built.
  std::string_view rest = TRY(take_scheme(cleaned, url));
  std::optional<std::string_view> query = take_fragment_and_query(rest, url);

  bool special = url.is_special();
  auto slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  bool authority = false;
  if (special && url.scheme != "file") {
    while (!rest.empty() && slash(rest.front())) rest.remove_prefix(1);
    authority = true;
  } else if (rest.size() >= 2 && slash(rest[0]) && slash(rest[1])) {
    rest.remove_prefix(2);
    authority = true;
  }

  if (authority) {
    size_t end = 0;
    while (end < rest.size() && !slash(rest[end])) ++end;
    std::string_view auth = rest.substr(0, end);
    rest = rest.substr(end);
    if (url.scheme != "file") TRY(take_authority(auth, special, url));
    else TRY(take_file_host(auth, url));
  } else if (url.scheme == "file") {
    url.host_kind = HostKind::empty;
  }

  // A path without a leading "/" is kept as one text, with no segments split or dots resolved, as
  // in "mailto:a@b".
  if (!authority && !special && (rest.empty() || !slash(rest.front()))) {
    url.opaque_path = true;
    url.path.emplace_back();
    append_encoded(url.path[0], rest, EncodeSet::c0);
  } else if (special || !rest.empty()) {
    parse_path(url, rest);
  }

  if (query) {
    url.query.emplace();
    // In special schemes "'" is encoded as well: "?q='a'" becomes "?q=%27a%27".
    append_encoded(*url.query, *query, special ? EncodeSet::special_query : EncodeSet::query);
  }
  return url;
}
