/*
 * Queues failure events under one mutex and sends them from a single background thread, so the
 * failing thread does no network work. Events captured before init_crash_reporter are dropped.
 * After it, the terminate handler and the uncaught hook both lead to capture_crash_failure, which
 * queues an event; sender_loop takes it out, offers it to before_send and posts what remains. A
 * process about to end must call flush_crash_reporter, since the sender is detached and nothing
 * else waits for it.
 */
#include "main/crash_reporter.h"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <regex>
#include <thread>

#include "core/http_client.h"
#include "core/task_pool.h"
#include "core/time.h"
#include "core/uuid.h"

namespace {

struct Reporter {
  std::mutex mutex;
  std::condition_variable changed;
  CrashReporterOptions options;
  std::optional<CrashReportEndpoint> endpoint;
  std::deque<Json> queue;
  // True from the removal of an event until its filter and send are over. It is set under the same
  // lock as the removal, so a flush cannot mistake an event in flight for a finished one.
  bool sending = false;
  bool started = false;
};

// Never deleted, because the detached sender may still use it while static objects are destroyed
// at exit.
Reporter& reporter() {
  static Reporter* r = new Reporter();
  return *r;
}

// Claims the whole answer as handled: without a callback libcurl writes it to stdout, and a
// smaller count would fail the transfer.
size_t ignore_body(char*, size_t size, size_t count, void*) { return size * count; }

void send_event(const CrashReportEndpoint& endpoint, const std::string& release, const Json& event) {
  CurlHandle curl = new_http_handle(std::chrono::seconds(10));
  if (!curl) return;
  std::string body = json_dump(event);
  std::string auth = fmt::format("X-Crash-Report-Auth: key={}, client={}", endpoint.public_key, release);
  CurlHeaders headers;
  add_http_header(headers, "Content-Type: application/json");
  add_http_header(headers, auth.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_URL, endpoint.store_url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // libcurl keeps only the pointer, so the body must live until the transfer is over.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, ignore_body);
  curl_easy_perform(curl.get());
}

void sender_loop() {
  Reporter& r = reporter();
  for (;;) {
    Json event;
    {
      std::unique_lock<std::mutex> held(r.mutex);
      r.changed.wait(held, [&] { return !r.queue.empty(); });
      event = std::move(r.queue.front());
      r.queue.pop_front();
      r.sending = true;
    }
    // The filter and the send run without the lock, so a slow one does not hold up threads that
    // queue events.
    std::optional<Json> allowed = r.options.before_send ? r.options.before_send(std::move(event)) : std::move(event);
    if (allowed && r.endpoint) send_event(*r.endpoint, r.options.release, *allowed);
    {
      std::lock_guard<std::mutex> held(r.mutex);
      r.sending = false;
    }
    r.changed.notify_all();
  }
}

[[noreturn]] void on_terminate() {
  std::string message = "terminate called";
  // Terminate can also be called with no exception in flight; the fixed text then stays, as it
  // does for an exception not derived from std::exception.
  if (auto error = std::current_exception()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& ex) {
      message = ex.what();
    } catch (...) {
    }
  }
  fmt::print(stderr, "[panic] {}\n", message);
  detail::capture_crash_failure("terminate", message);
  flush_crash_reporter(std::chrono::seconds(2));
  std::abort();
}

}  // namespace

// A 32-digit hex key at host h with project 42 gives a store URL ending in h/api/42/store/. The
// lazy project group leaves out one final slash, so 42/ gives the same; an empty project gives
// nothing.
std::optional<CrashReportEndpoint> detail::parse_crash_report_dsn(const std::string& dsn) {
  static const std::regex form(R"(^(https?)://([0-9a-fA-F]{32})@([^/]+)/(.*?)/?$)");
  std::smatch m;
  if (!std::regex_match(dsn, m, form) || m[4].str().empty()) return std::nullopt;
  return CrashReportEndpoint{fmt::format("{}://{}/api/{}/store/", m[1].str(), m[3].str(), m[4].str()), m[2].str()};
}

namespace {

// The event body for a failure, before the filter.
Json crash_event(const std::string& where, const std::string& message) {
  Reporter& r = reporter();
  std::string id = new_uuid_v4();
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return Json{{"event_id", id},
              {"timestamp", now_rfc3339()},
              {"platform", "native"},
              {"level", "fatal"},
              {"release", r.options.release},
              {"environment", r.options.environment},
              {"exception", Json{{"values", Json::array({Json{{"type", where}, {"value", message}}})}}},
              {"breadcrumbs", Json{{"values", Json::array()}}}};  // the native side records none
}

}  // namespace

void init_crash_reporter(CrashReporterOptions options) {
  Reporter& r = reporter();
  {
    std::lock_guard<std::mutex> held(r.mutex);
    r.endpoint = detail::parse_crash_report_dsn(options.dsn);
    r.options = std::move(options);
    // Only the first call starts the sender and installs the hooks.
    if (r.started) return;
    r.started = true;
  }
  std::thread(sender_loop).detach();
  std::set_terminate(on_terminate);
  set_uncaught_hook(
      [](const std::string& where, const std::string& message) { detail::capture_crash_failure(where, message); });
}

void detail::capture_crash_failure(const std::string& where, const std::string& message) {
  Json event = crash_event(where, message);
  Reporter& r = reporter();
  {
    std::lock_guard<std::mutex> held(r.mutex);
    if (!r.started) return;
    r.queue.push_back(std::move(event));
  }
  // Wakes all, because flushing threads wait on the same variable and a single wake-up could go to
  // one of them instead of the sender.
  r.changed.notify_all();
}

void flush_crash_reporter(std::chrono::milliseconds timeout) {
  Reporter& r = reporter();
  std::unique_lock<std::mutex> held(r.mutex);
  r.changed.wait_for(held, timeout, [&] { return r.queue.empty() && !r.sending; });
}
