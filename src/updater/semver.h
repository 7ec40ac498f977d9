#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre.release][+build]) and their precedence.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace updater {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // empty for a release; build metadata is dropped
};

// Refuses leading zeros, empty identifiers and anything outside [0-9A-Za-z-] in the labels.
[[nodiscard]] Result<Version> parse_version(std::string_view text);

// Precedence: numbers first; a pre-release sorts below its release; identifiers compare one by one,
// numeric ones by value and below alphanumeric ones; a longer list wins a tie.
[[nodiscard]] std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace updater
