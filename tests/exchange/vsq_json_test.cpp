/*
 * Checks the JSON reader and the two writers by parsing a document and comparing the written text
 * exactly. The writers sort keys at each depth, one in an indented layout and the other without
 * spaces, and the reader limits nesting. Most cases read the parsed value without testing for an
 * error, so they need valid input.
 */
#include "exchange/vsq_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

TEST(VsqJson, PrettyLayoutSortsKeysAtEveryDepth) {
  Json value = *parse_json_document(
      R"({"text":"<p>a</p>","isSpace":true,"coverImage":null,"zones":[{"id":"z","blocks":["1-2"],"b":{}}],"a":[]})");
  EXPECT_EQ(write_pretty_sorted_json(value),
            "{\n"
            "  \"a\": [],\n"
            "  \"coverImage\": null,\n"
            "  \"isSpace\": true,\n"
            "  \"text\": \"<p>a</p>\",\n"
            "  \"zones\": [\n"
            "    {\n"
            "      \"b\": {},\n"
            "      \"blocks\": [\n"
            "        \"1-2\"\n"
            "      ],\n"
            "      \"id\": \"z\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(write_compact_sorted_json(value),
            R"({"a":[],"coverImage":null,"isSpace":true,"text":"<p>a</p>","zones":[{"b":{},"blocks":["1-2"],"id":"z"}]})");
}

// The order follows the bytes: 00, then Z (5A), _ (5F), a (61) and é, whose first byte is C3. The
// null character is escaped on output, while é stays as UTF-8.
TEST(VsqJson, KeysSortByBytesAndTextKeepsUtf8) {
  Json value = *parse_json_document(R"({"é":1,"Z":2,"a":3,"_":4,"\u0000":5})");
  EXPECT_EQ(write_compact_sorted_json(value), "{\"\\u0000\":5,\"Z\":2,\"_\":4,\"a\":3,\"é\":1}");
}

TEST(VsqJson, NumberAndStringForms) {
  // Integers stay integers up to the largest unsigned 64-bit value, and whole floating-point
  // numbers keep a ".0".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"1e2", "100.0"},
      {"100", "100"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"0.1", "0.1"},
      {"1.5e-7", "1.5e-7"},
      {"1e-300", "1e-300"},
      {"2.5e+100", "2.5e+100"},
      {"1e21", "1e+21"},
      {"-0.0", "-0.0"},
      {"42540.5", "42540.5"},
      {"\"tab\\tquote\\\"slash/back\\\\\"", "\"tab\\tquote\\\"slash/back\\\\\""},
      {"\"\\u0001\\u001f\\b\\f\\n\\r\"", "\"\\u0001\\u001f\\b\\f\\n\\r\""},
      {"\"\\u00e9\\u4e2d\"", "\"é中\""},
      {"\"\\/\"", "\"/\""},
  };
  for (const Case& c : cases) EXPECT_EQ(write_compact_sorted_json(*parse_json_document(c.in)), c.out) << c.in;
}

TEST(VsqJson, RefusesTooDeepDocuments) {
  // The limit is inclusive: 128 open brackets pass and 129 are refused.
  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json_document(ok));
  std::string deep = std::string(129, '[') + std::string(129, ']');
  auto refused = parse_json_document(deep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "nesting deeper than 128 levels");
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_json_document("\"" + std::string(500, '[') + "\""));
  EXPECT_THAT(parse_json_document("{\"a\":").error(), HasSubstr("parse error"));
}
