#pragma once
// The native crash-report client: turns unrecoverable failures of any thread into events, offers each
// to the before-send filter and sends what it lets through to the configured project address. With no
// address configured nothing is sent.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

struct CrashReporterOptions {
  std::string dsn;  // https://<public key>@<host>/<project>
  std::string release;
  std::string environment;
  size_t max_breadcrumbs = 100;  // the client's limit; the native side records no breadcrumbs
  std::function<std::optional<Json>(Json)> before_send;
};

// Where a parsed project address sends its events.
struct CrashReportEndpoint {
  std::string store_url;
  std::string public_key;
};

void init_crash_reporter(CrashReporterOptions options);
// Waits up to `timeout` for queued events to be sent.
void flush_crash_reporter(std::chrono::milliseconds timeout);

// For the tests of crash_reporter.cpp only.
namespace detail {

[[nodiscard]] std::optional<CrashReportEndpoint> parse_crash_report_dsn(const std::string& dsn);
// Builds an error event for the failure and queues it for the filter and the send.
void capture_crash_failure(const std::string& where, const std::string& message);

}  // namespace detail
