#include "browser/search_suggestions.h"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "core/network_address.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "core/utf8.h"

namespace {

size_t append_body(char* data, size_t, size_t size, void* user) {
  static_cast<std::string*>(user)->append(data, size);
  return size;
}

using Superseded = std::shared_ptr<std::atomic<bool>>;

// The fetch in flight of each key; a new one marks the older as superseded.
class Flights {
 public:
  Superseded start(const std::string& key) {
    std::lock_guard held(mutex_);
    auto mark = std::make_shared<std::atomic<bool>>(false);
    auto [it, fresh] = flights_.try_emplace(key, mark);
    if (!fresh) {
      it->second->store(true);
      it->second = mark;
    }
    return mark;
  }
  void end(const std::string& key, const Superseded& mark) {
    std::lock_guard held(mutex_);
    auto it = flights_.find(key);
    if (it != flights_.end() && it->second == mark) flights_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Superseded> flights_;
};

Flights& flights() {
  static Flights all;
  return all;
}

// Called by curl while it waits (at least once a second, name lookups included): non-zero aborts.
int abort_when_superseded(void* mark, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(mark)->load() ? 1 : 0;
}

// application/x-www-form-urlencoded over UTF-8: letters, digits and "*-._" stay, space is "+".
std::string form_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                c == '.' || c == '_';
    if (keep) out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// At most six strings of the reply's second element; a reply of another shape gives none.
Result<std::vector<std::string>> parse_suggestions(std::string_view body) {
  Json reply = TRY(parse_json(body));
  std::vector<std::string> out;
  if (!reply.is_array() || reply.size() < 2 || !reply[1].is_array()) return out;
  for (const Json& item : reply[1]) {
    if (out.size() == 6) break;
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// "200 OK" style: the code and its standard reason phrase, or "<unknown status code>".
std::string status_with_reason(long code) {
  static const std::map<long, const char*> reasons = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
      {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  auto it = reasons.find(code);
  return fmt::format("{} {}", code, it == reasons.end() ? "<unknown status code>" : it->second);
}

// The one scheme the service may be reached with: https, or plain http to this machine's loopback only
// (a local service, in tests).
Result<const char*> service_scheme(std::string_view base) {
  std::string lower = ascii_lower(base);
  if (lower.starts_with("https://")) return "https";
  if (lower.starts_with("http://")) {
    std::string_view rest = std::string_view(lower).substr(7);
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
    if (host.starts_with("[")) host = host.substr(1, host.find(']') - 1);
    else host = host.substr(0, host.find(':'));
    auto address = parse_ip_literal(host);
    bool loopback = false;
    if (address) {
      if (auto* v4 = std::get_if<Ipv4Address>(&*address)) loopback = (*v4)[0] == 127;
      else loopback = std::get<Ipv6Address>(*address) == Ipv6Address{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    }
    if (host == "localhost" || loopback) return "http";
  }
  return fail(suggestions_https_text);
}

}  // namespace

Result<std::vector<std::string>> fetch_suggestions(const std::string& base, std::string_view query,
                                                   std::string_view flight, std::chrono::milliseconds limit) {
  if (trim_unicode_whitespace(query).empty()) return std::vector<std::string>();
  if (base.empty()) return fail("Search suggestions are not configured.");
  const char* scheme = TRY(service_scheme(base));
  CurlHandle curl = new_http_handle(limit);
  if (!curl) return fail("Failed to build the HTTP client.");
  std::string trimmed = base;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  const std::string url = trimmed + "/complete/search?client=firefox&q=" + form_encode(query);
  std::string body;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, tile_user_agent);
  // Narrower than the helper's http and https: the service's own scheme, and redirects to https only.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, scheme);
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  // A request that names no tile is independent of every other: nothing can supersede it.
  const std::string key(flight);
  Superseded mark = key.empty() ? std::make_shared<std::atomic<bool>>(false) : flights().start(key);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, abort_when_superseded);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, mark.get());
  CURLcode code = curl_easy_perform(curl.get());
  if (!key.empty()) flights().end(key, mark);
  if (code == CURLE_ABORTED_BY_CALLBACK) return fail(suggestions_superseded_text);
  if (code != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return fail("suggestions endpoint returned " + status_with_reason(status));
  return parse_suggestions(decode_utf8_replacing(body));
}
