#pragma once
// Errors are values: every operation that can fail answers its value or one human-readable text.
#include <expected>
#include <string>
#include <utility>

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

[[nodiscard]] inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

// Returns early with the error of a Result, or yields its value. Use it as a whole initializer or
// statement: returning from inside a larger expression skips the destructors of the temporaries that
// expression already built (two TRYs in one argument list or braced initializer leak the first value).
#define TRY(...)                                                         \
  ({                                                                     \
    auto elvora_try_result_ = (__VA_ARGS__);                             \
    if (!elvora_try_result_.has_value())                                 \
      return std::unexpected<std::string>(std::move(elvora_try_result_).error()); \
    std::move(elvora_try_result_).value();                               \
  })

// Prefixes the error text of a Result, leaving a value unchanged.
template <class T>
[[nodiscard]] Result<T> with_prefix(Result<T> result, std::string_view prefix) {
  if (!result) return fail(std::string(prefix) + result.error());
  return result;
}
