#pragma once
// The host patterns of a site lock: an exact host, or "*." and a domain for every host below it.
#include <string>
#include <string_view>
#include <vector>

// Whether any pattern admits the host; both are compared lower-cased, neither is trimmed. "*.d" admits the
// hosts below d at any depth, never d itself.
[[nodiscard]] bool host_matches_allowed_domains(std::string_view host, const std::vector<std::string>& patterns);
