#pragma once
// The program's one set-up of libcurl: its global initialisation once, at the first handle (not at start:
// the TLS library's set-up holds a few MiB that a run sending nothing has no use for); handles and header
// lists owned by RAII; every handle limited to http and https, without signals, with a time limit.
#include <curl/curl.h>

#include <chrono>
#include <memory>

struct CurlHandleDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

struct CurlHeadersDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaders = std::unique_ptr<curl_slist, CurlHeadersDeleter>;

// Initialises libcurl for the whole program, the first time only; for callers of its other parts (URL
// parsing) too.
void init_http_client();

// A handle for http and https only (redirects included), without signals, ending the whole transfer after
// `total_limit` (zero: no such limit, for a caller that sets limits of its own). Null when libcurl cannot
// make one.
[[nodiscard]] CurlHandle new_http_handle(std::chrono::milliseconds total_limit);

// Appends one "Name: value" line to a header list.
void add_http_header(CurlHeaders& headers, const char* line);
