/*
 * Checks base64_encode and base64_decode against two tables: pairs that must convert both ways,
 * and texts that must be refused with one exact error message each.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

namespace {

// Lengths 0 to 4 cover every remainder modulo 3: one byte left over gives two symbols and "==",
// two give three symbols and "=". The case that starts with a zero byte passes its length, as a
// bare literal would end there and read as empty.
TEST(Base64, RoundTripsEveryRemainder) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {std::string("\x00\xff\xfe\x80", 4), "AP/+gA=="},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text).value(), c.bytes) << c.text;
  }
}

// Symbols are reported as decimal byte values, offsets count from 0. In "YR==" the R stands for
// 17, binary 010001: only its top two bits belong to the byte, so the low four must be zero.
TEST(Base64, RefusesEverythingButCanonicalInput) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"data:image/png;base64,iVBORw0KGgo=", "Invalid symbol 58, offset 4."},
      {"YWJj\nZA==", "Invalid symbol 10, offset 4."},
      {"YWJjZA==\n", "Invalid symbol 10, offset 8."},  // a trailing line break is named, not the length
      {"YW Jj", "Invalid symbol 32, offset 2."},
      {"YQ=a", "Invalid symbol 61, offset 2."},      // symbol after padding: the first "=" is named
      {"Y===", "Invalid symbol 61, offset 1."},      // padding after one symbol
      {"YQ==YQ==", "Invalid symbol 61, offset 2."},  // padding inside the text
      {"YWJjZ", "Invalid input length: 5"},
      {"hello", "Invalid input length: 5"},
      {"YQ", "Invalid padding"},
      {"YWI", "Invalid padding"},
      {"YQ=", "Invalid padding"},
      {"YR==", "Invalid last symbol 82, offset 1."},  // spare bits set
      {"YWJ=", "Invalid last symbol 74, offset 2."},
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

}  // namespace
