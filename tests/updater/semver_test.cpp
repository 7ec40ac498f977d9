/*
 * Checks which texts parse_version accepts and how compare_versions orders the results.
 */
#include <gtest/gtest.h>

#include "updater/semver.h"

using updater::compare_versions;
using updater::parse_version;

TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion) {
  // Among the refused are numbers with leading zeros, also in a pre-release, empty identifiers,
  // and a major number of twenty nines, which is beyond 64 bits.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.02.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b",
                           "1.0.0+", "1.0.0-a_b", "v1.0.0", " 1.0.0", "1.0.x", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_version(text).has_value()) << '"' << text << '"';
  // "0a" may begin with a zero because it is not a number, and build metadata such as "007" may
  // too.
  for (const char* text : {"0.0.0", "1.0.0-0", "1.0.0-alpha.1", "1.0.0-0a", "1.0.0+build.007", "10.20.30-rc-1+x"})
    EXPECT_TRUE(parse_version(text).has_value()) << '"' << text << '"';
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each row: a < b.
  const std::pair<const char*, const char*> ascending[] = {
      {"1.0.0", "1.0.1"},           {"1.0.9", "1.1.0"},          {"1.9.0", "1.10.0"},
      {"1.10.0", "2.0.0"},          {"1.0.0-alpha", "1.0.0"},    {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},      {"1.0.0-9", "1.0.0-10"},     {"0.9.9", "1.0.0-0"},
  };
  // Both directions are compared, so an ordering that answered "less" for everything would fail.
  for (auto [a, b] : ascending) {
    auto va = *parse_version(a), vb = *parse_version(b);
    EXPECT_EQ(compare_versions(va, vb), std::strong_ordering::less) << a << " < " << b;
    EXPECT_EQ(compare_versions(vb, va), std::strong_ordering::greater) << b << " > " << a;
  }
  // Build metadata takes no part in precedence.
  EXPECT_EQ(compare_versions(*parse_version("1.2.3+a"), *parse_version("1.2.3+b")), std::strong_ordering::equal);
}
