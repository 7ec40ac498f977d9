#include "main/crash_reporter.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <regex>
#include <thread>

#include "core/task_pool.h"
#include "core/time.h"
#include "core/uuid.h"

namespace {

struct Reporter {
  std::mutex mutex;
  std::condition_variable changed;
  CrashReporterOptions options;
  std::optional<CrashReportEndpoint> endpoint;
  std::deque<std::string> breadcrumbs;
  std::deque<Json> queue;
  bool sending = false;
  bool started = false;
};

Reporter& reporter() {
  static Reporter* r = new Reporter();
  return *r;
}

size_t ignore_body(char*, size_t size, size_t count, void*) { return size * count; }

void send_event(const CrashReportEndpoint& endpoint, const std::string& release, const Json& event) {
  // Set up at the first report, not at start: the TLS library's set-up holds a few MiB that a run
  // sending no report has no use for.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return;
  std::string body = json_dump(event);
  std::string auth = fmt::format("X-Crash-Report-Auth: key={}, client={}", endpoint.public_key, release);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, auth.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, endpoint.store_url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignore_body);
  curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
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
  Json crumbs = Json::array();
  {
    std::lock_guard<std::mutex> held(r.mutex);
    for (const auto& c : r.breadcrumbs) crumbs.push_back(Json{{"message", c}});
  }
  std::string id = new_uuid_v4();
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return Json{{"event_id", id},
              {"timestamp", now_rfc3339()},
              {"platform", "native"},
              {"level", "fatal"},
              {"release", r.options.release},
              {"environment", r.options.environment},
              {"exception", Json{{"values", Json::array({Json{{"type", where}, {"value", message}}})}}},
              {"breadcrumbs", Json{{"values", crumbs}}}};
}

}  // namespace

void init_crash_reporter(CrashReporterOptions options) {
  Reporter& r = reporter();
  {
    std::lock_guard<std::mutex> held(r.mutex);
    r.endpoint = detail::parse_crash_report_dsn(options.dsn);
    r.options = std::move(options);
    if (r.started) return;
    r.started = true;
  }
  std::thread(sender_loop).detach();
  std::set_terminate(on_terminate);
  set_uncaught_hook(
      [](const std::string& where, const std::string& message) { detail::capture_crash_failure(where, message); });
}

void add_crash_breadcrumb(const std::string& message) {
  Reporter& r = reporter();
  std::lock_guard<std::mutex> held(r.mutex);
  r.breadcrumbs.push_back(message);
  while (r.breadcrumbs.size() > r.options.max_breadcrumbs) r.breadcrumbs.pop_front();
}

void detail::capture_crash_failure(const std::string& where, const std::string& message) {
  Json event = crash_event(where, message);
  Reporter& r = reporter();
  {
    std::lock_guard<std::mutex> held(r.mutex);
    if (!r.started) return;
    r.queue.push_back(std::move(event));
  }
  r.changed.notify_all();
}

void flush_crash_reporter(std::chrono::milliseconds timeout) {
  Reporter& r = reporter();
  std::unique_lock<std::mutex> held(r.mutex);
  r.changed.wait_for(held, timeout, [&] { return r.queue.empty() && !r.sending; });
}
