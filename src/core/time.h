#pragma once
#include <chrono>
#include <string>

// RFC 3339 text of a UTC time: offset "+00:00", fraction of 0, 3, 6 or 9 digits as the value needs.
[[nodiscard]] std::string format_rfc3339(std::chrono::system_clock::time_point when);
[[nodiscard]] std::string now_rfc3339();
