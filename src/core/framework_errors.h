#pragma once
// The command layer's own texts, defined once: unknown commands, unreadable arguments and refused
// framework operations.
#include <string>
#include <string_view>

namespace framework_errors {

[[nodiscard]] std::string command_not_found(std::string_view command);
// "Invalid argument '{key}' for command '{command}': {reason}".
[[nodiscard]] std::string invalid_argument(std::string_view command, std::string_view key, std::string_view reason);
[[nodiscard]] std::string missing_key_reason(std::string_view command, std::string_view key);
[[nodiscard]] std::string raw_bytes_reason(std::string_view command, std::string_view key);
[[nodiscard]] std::string invalid_type_reason(std::string_view found, std::string_view expected);
[[nodiscard]] std::string operation_not_allowed(std::string_view operation, std::string_view label);
[[nodiscard]] std::string operation_not_found(std::string_view operation);

}  // namespace framework_errors
