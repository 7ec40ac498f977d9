/*
 * Runs a blocking libcurl transfer and hands the body either to a bounded string or to a sink of
 * callbacks. fetch_text and download fill a Transfer, which perform checks, configures and runs;
 * curl passes the same Transfer back to on_body, which picks the destination. An error raised
 * while handling the body travels back in that Transfer, because curl itself can report no more
 * than an aborted write.
 */
#include "updater/transport.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/http_client.h"
#include "core/text.h"

namespace updater {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// State that perform and on_body share for one transfer. Either `text` with `max_bytes` or `sink`
// is set: on_body uses `sink` unchecked when `text` is null. The pointers are borrowed and must
// stay valid until perform returns.
struct Transfer {
  std::optional<std::string> error;  // set by a callback that stopped the transfer
  const DownloadSink* sink = nullptr;
  std::string* text = nullptr;
  size_t max_bytes = 0;
  bool started = false;
  CURL* curl = nullptr;
};

// Takes effect once, at the first body bytes or after the successful end of an empty body. The
// headers are in by then, so curl can tell the length; its -1 for an unknown length becomes
// nullopt instead of a huge unsigned number.
void announce_start(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  if (!transfer.sink || !transfer.sink->started) return;
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.sink->started(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
}

size_t on_body(char* data, size_t, size_t size, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  announce_start(transfer);
  if (transfer.text) {
    // Checked before appending, so the buffer never passes the limit: with a limit of 10 and 8
    // bytes held, a piece of 2 fits and a piece of 3 stops the transfer.
    if (transfer.text->size() + size > transfer.max_bytes) {
      transfer.error = fmt::format("the answer is larger than {} bytes", transfer.max_bytes);
      return CURL_WRITEFUNC_ERROR;
    }
    transfer.text->append(data, size);
    return size;
  }
  if (Status written = transfer.sink->chunk(data, size); !written) {
    transfer.error = written.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

Status perform(const std::string& url, const TransportTimeouts& timeouts, bool whole_request_timeout,
               Transfer& transfer) {
  TRY(check_transport(url));
  // The whole-request limit, or none: a download is limited by its stall time instead.
  CurlHandle curl = new_http_handle(whole_request_timeout ? timeouts.feed : std::chrono::milliseconds(0));
  if (!curl) return fail("the HTTP client could not be created");
  transfer.curl = curl.get();
  char errors[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  // check_transport sees the first address only, so curl has to hold the redirects to https
  // itself, also when the transfer began on a loopback host.
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Turns a status of 400 or above into a failure, so an error page is not delivered as the body.
  curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Elvora updater");
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  if (!whole_request_timeout) {
    // curl counts this time in whole seconds and takes 0 as no limit, hence rounding up and the
    // minimum of 1: 1500 ms gives 2, 0 ms gives 1.
    const long stall_seconds = std::max<long>(1, static_cast<long>((timeouts.stall.count() + 999) / 1000));
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, stall_seconds);
  }
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
  CURLcode code = curl_easy_perform(curl.get());
  // Comes before the curl code, which after a stopped callback would only name a write error.
  if (transfer.error) return fail(*transfer.error);
  if (code != CURLE_OK) return fail(errors[0] ? std::string(errors) : std::string(curl_easy_strerror(code)));
  announce_start(transfer);  // an empty body
  return {};
}

}  // namespace

Status check_transport(std::string_view url) {
  init_http_client();
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return fail(fmt::format("\"{}\" is not a valid address", url));
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  std::string scheme_text = scheme ? ascii_lower(scheme) : "";
  std::string host_text = host ? ascii_lower(host) : "";
  curl_free(scheme);
  curl_free(host);
  if (scheme_text == "https") return {};
  // The host is compared as text, and curl keeps the brackets of an IPv6 host, hence "[::1]".
  if (scheme_text == "http" && (host_text == "127.0.0.1" || host_text == "[::1]" || host_text == "localhost"))
    return {};
  return fail(fmt::format("refusing \"{}\": updates are fetched over https only", url));
}

Result<std::string> fetch_text(const std::string& url, const TransportTimeouts& timeouts, size_t max_bytes) {
  std::string text;
  Transfer transfer;
  transfer.text = &text;
  transfer.max_bytes = max_bytes;
  TRY(perform(url, timeouts, true, transfer));
  return text;
}

Status download(const std::string& url, const TransportTimeouts& timeouts, const DownloadSink& sink) {
  Transfer transfer;
  transfer.sink = &sink;
  return perform(url, timeouts, false, transfer);
}

}  // namespace updater
