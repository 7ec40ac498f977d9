/*
 * Formats system-clock times as RFC 3339 text; both public functions go through one formatter, so
 * their output has the same form.
 */
#include "core/time.h"

#include <fmt/format.h>

#include <ctime>

std::string detail::format_rfc3339(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto ns_total = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  auto secs = ns_total / 1'000'000'000;
  auto nanos = ns_total % 1'000'000'000;
  // Division rounds towards zero, so a time before 1970 can leave a negative remainder; borrowing
  // a second makes it positive: -1 ns becomes second -1 plus 999,999,999 ns.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Takes the shortest width that loses nothing: 1,500,000 ns is not whole milliseconds, so it
  // gives ".001500".
  if (nanos == 0) {
  } else if (nanos % 1'000'000 == 0) {
    text += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    text += fmt::format(".{:06}", nanos / 1'000);
  } else {
    text += fmt::format(".{:09}", nanos);
  }
  return text + "+00:00";
}

std::string rfc3339_text(std::chrono::system_clock::time_point when) { return detail::format_rfc3339(when); }

std::string now_rfc3339() { return detail::format_rfc3339(std::chrono::system_clock::now()); }
