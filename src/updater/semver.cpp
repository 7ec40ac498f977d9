/*
 * Parses semantic versions and puts them in order. parse_version cuts the text into core,
 * pre-release and build parts and checks each label, and compare_versions works on the parsed
 * fields. The comparison relies on the parser having refused leading zeros, so Versions should
 * come from parse_version.
 */
#include "updater/semver.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace updater {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<uint64_t> numeric_part(std::string_view text, std::string_view whole) {
  // "0" is accepted, "01" and an empty part are not. A number too large for 64 bits is refused by
  // from_chars below.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0'))
    return fail(fmt::format("\"{}\" is not a semantic version", whole));
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return fail(fmt::format("\"{}\" is not a semantic version", whole));
  return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the end so that the last part is stored too. Empty parts are kept: "1..2"
  // gives "1", "" and "2", which lets the callers refuse them.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool valid_label(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Numbers are compared as text, so their length has no limit: "9" is below "10" because it is
// shorter, and equal lengths compare digit by digit. A numeric identifier ranks below one with
// letters, so "1" comes before "alpha".
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // The build part is cut off first because it may contain a dash: 1.0.0+a-b has no pre-release.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  auto numbers = split(core, '.');
  if (numbers.size() != 3) return fail(fmt::format("\"{}\" is not a semantic version", text));
  Version version;
  version.major = TRY(numeric_part(numbers[0], text));
  version.minor = TRY(numeric_part(numbers[1], text));
  version.patch = TRY(numeric_part(numbers[2], text));
  // Tests the flag and not the text, so "1.0.0-" yields one empty label and is refused.
  if (has_pre) {
    for (std::string_view id : split(pre, '.')) {
      if (!valid_label(id) || (all_digits(id) && id.size() > 1 && id[0] == '0'))
        return fail(fmt::format("\"{}\" is not a semantic version", text));
      version.prerelease.emplace_back(id);
    }
  }
  // Build labels are checked but not stored, so 1.0.0+a and 1.0.0+b compare as equal. Leading
  // zeros are allowed in them.
  if (has_build)
    for (std::string_view id : split(build, '.'))
      if (!valid_label(id)) return fail(fmt::format("\"{}\" is not a semantic version", text));
  return version;
}

// The first difference decides. For 1.0.0 against 1.0.0-rc the empty() values are true and false,
// and true is the greater, so the release wins.
std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty()) return a.prerelease.empty() <=> b.prerelease.empty();
  size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (size_t i = 0; i < n; ++i)
    if (auto c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  // With all shared identifiers equal, the longer list is greater: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace updater
