/*
 * Formats the command layer's error texts. The functions keep no state and only build strings;
 * those whose names end in "reason" give wording that fits the last argument of invalid_argument.
 */
#include "core/framework_errors.h"

#include <fmt/format.h>

namespace framework_errors {

std::string command_not_found(std::string_view command) { return fmt::format("Command {} not found", command); }

// The text names the key before the command, the reverse of the parameter order.
std::string invalid_argument(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("Invalid argument '{}' for command '{}': {}", key, command, reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string raw_bytes_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the call carried raw bytes", command, key);
}

// Both arguments are inserted as given: "null" and "a string" make "invalid type: null, expected a
// string".
std::string invalid_type_reason(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string operation_not_allowed(std::string_view operation, std::string_view label) {
  return fmt::format("{} not allowed on window \"{}\"", operation, label);
}

std::string operation_not_found(std::string_view operation) { return fmt::format("Operation {} not found", operation); }

}  // namespace framework_errors
