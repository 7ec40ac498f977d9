/*
 * Compares a host with each pattern in turn and stops at the first match; an empty list admits no
 * host.
 */
#include "core/host_patterns.h"

#include "core/unicode_text.h"

bool host_matches_allowed_domains(std::string_view host, const std::vector<std::string>& patterns) {
  std::string lowered = unicode_lower(host);
  for (const std::string& raw : patterns) {
    std::string pattern = unicode_lower(raw);
    if (pattern.size() >= 2 && pattern.starts_with("*.")) {
      // Dropping only the star keeps the dot, so "*.d.org" admits "a.d.org" but not "bad.org".
      if (lowered.ends_with(pattern.substr(1))) return true;
    } else if (lowered == pattern) {
      return true;
    }
  }
  return false;
}
