/*
 * Sets up libcurl on first use and builds handles and header lists that free themselves.
 */
#include "core/http_client.h"

#include <mutex>

void init_http_client() {
  static std::once_flag once;
  // Threads arriving together wait here until the one initialisation is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHandle new_http_handle(std::chrono::milliseconds total_limit) {
  init_http_client();
  CurlHandle curl(curl_easy_init());
  if (!curl) return curl;
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(total_limit.count()));
  return curl;
}

void add_http_header(CurlHeaders& headers, const char* line) {
  // A failed append returns null and leaves the old list intact and owned; on success, ownership
  // is released before reset so that the list is not freed.
  curl_slist* longer = curl_slist_append(headers.get(), line);
  if (longer) {
    (void)headers.release();
    headers.reset(longer);
  }
}
