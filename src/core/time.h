#pragma once
#include <chrono>
#include <string>

// The current time as RFC 3339 text in UTC, written as `detail::format_rfc3339` writes it.
[[nodiscard]] std::string now_rfc3339();

// A time as that same text.
[[nodiscard]] std::string rfc3339_text(std::chrono::system_clock::time_point when);

// For the tests of time.cpp only.
namespace detail {

// RFC 3339 text of a UTC time: offset "+00:00", fraction of 0, 3, 6 or 9 digits as the value needs.
[[nodiscard]] std::string format_rfc3339(std::chrono::system_clock::time_point when);

}  // namespace detail
