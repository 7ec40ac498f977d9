#pragma once
// HTTP(S) transfers for the updater over libcurl. Only https addresses are fetched, except plain http to
// a loopback host (127.0.0.1, ::1, localhost), which local test servers use. Redirects stay on https.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace updater {

struct TransportTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds feed{30'000};   // the whole feed request
  std::chrono::milliseconds stall{30'000};  // a download that receives nothing for this long fails
};

// Whether `url` may be fetched at all; the error says why not.
[[nodiscard]] Status check_transport(std::string_view url);

// The body of a 2xx answer, at most `max_bytes` long.
[[nodiscard]] Result<std::string> fetch_text(const std::string& url, const TransportTimeouts& timeouts,
                                             size_t max_bytes);

struct DownloadSink {
  std::function<void(std::optional<uint64_t> content_length)> started;  // once, before any chunk
  std::function<Status(const char* data, size_t size)> chunk;
};

// Streams the body of a 2xx answer into the sink.
[[nodiscard]] Status download(const std::string& url, const TransportTimeouts& timeouts, const DownloadSink& sink);

}  // namespace updater
