/*
 * Checks the UTF-8 primitives in both directions: a sequence that decodes must encode back to the
 * same bytes, and an ill-formed one is refused.
 */
#include <gtest/gtest.h>

#include "core/utf8.h"

TEST(Utf8, DecodesWellFormedSequencesAndRefusesTheRest) {
  struct Case {
    std::string bytes;
    std::optional<char32_t> decoded;
  };
  const Case cases[] = {
      {"A", U'A'},
      {"\xC3\xA9", 0xE9},
      {"\xE2\x82\xAC", 0x20AC},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
      {"\xC0\xAF", std::nullopt},          // overlong
      {"\xE0\x80\x80", std::nullopt},      // overlong
      {"\xED\xA0\x80", std::nullopt},      // a surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // beyond U+10FFFF
      {"\xE2\x82", std::nullopt},          // cut off
      {"\x80", std::nullopt},              // a lone continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    size_t i = 0;
    EXPECT_EQ(decode_utf8_at(c.bytes, i), c.decoded);
    // Success moves the index past the sequence; failure leaves it in place, so a caller that
    // loops must step forward itself.
    EXPECT_EQ(i, c.decoded ? c.bytes.size() : 0u);
    EXPECT_EQ(is_utf8(c.bytes), c.decoded.has_value());
    if (c.decoded) {
      std::string encoded;
      append_utf8(encoded, *c.decoded);
      EXPECT_EQ(encoded, c.bytes);
    }
  }
}

TEST(Utf8, IllFormedSubpartsAndCounts) {
  const std::string cut = "\xF0\x9F\x98";
  // F0 9F 98 is a valid start of a four-byte sequence, so all three bytes form one bad part.
  // Below, A cannot follow F0, so one byte counts.
  EXPECT_EQ(utf8_ill_formed_length(cut.data(), cut.data() + cut.size()), 3u);
  const std::string stray = "\xF0" "A";
  EXPECT_EQ(utf8_ill_formed_length(stray.data(), stray.data() + stray.size()), 1u);
  EXPECT_EQ(count_code_points("caf\xC3\xA9 \xF0\x9F\x98\x80"), 6u);
  EXPECT_EQ(count_code_points(""), 0u);
}
