/*
 * Checks small text helpers: strict JSON parsing, key-sorted output, RFC 3339 times, version 4
 * UUIDs, the .vsq file ending and JSON prepared as text. The output tests compare whole strings,
 * so a change in spacing, escaping or member order makes them fail.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/sorted_members.h"
#include "core/text.h"
#include "core/time.h"
#include "core/uuid.h"

TEST(StrictJson, RefusesDuplicateKeysAndTrailingText) {
  // The same key in an outer and an inner object is no duplicate; only a repeat within one object
  // is.
  EXPECT_TRUE(parse_json_strict(R"( {"a": 1, "b": {"a": 2}} )").has_value());
  auto dup = parse_json_strict(R"({"a": 1, "a": 2})");
  ASSERT_FALSE(dup.has_value());
  EXPECT_NE(dup.error().find("duplicate field `a`"), std::string::npos);
  EXPECT_FALSE(parse_json_strict(R"({"a": {"b": 1, "b": 1}})").has_value());
  EXPECT_FALSE(parse_json_strict(R"({"a": 1} x)").has_value());
  // The parsed value keeps its members in source order, so z stays before a.
  auto ordered = parse_json_strict(R"({"z": 1, "a": 2})").value();
  EXPECT_EQ(json_dump(ordered), R"({"z":1,"a":2})");
}

// Members sorted at every depth, inside arrays too; values and array order as they were.
TEST(SortedMembers, SortKeysAtEveryDepthAndKeepTheRest) {
  Json value = parse_json(R"({"b": [{"z": 1, "a": [3, 1]}, "x"], "a": {"d": null, "c": true}, "B": 2.5})").value();
  EXPECT_EQ(json_dump(with_sorted_members(value)), R"({"B":2.5,"a":{"c":true,"d":null},"b":[{"a":[3,1],"z":1},"x"]})");
  EXPECT_EQ(json_dump(with_sorted_members(Json("text"))), R"("text")");
}

// Written straight from the value, the text is byte for byte the sorted copy's.
TEST(SortedMembers, TheDirectWriterWritesWhatTheSortedCopyWrites) {
  Json bad_key = Json::object();
  // Neither string is valid UTF-8: \xff cannot occur in it and \xc3 lacks its continuation byte.
  // Key and value thus both exercise the handling of bad bytes.
  bad_key[std::string("k\xff")] = std::string("v\xc3");
  const Json values[] = {
      parse_json(R"({"b": [{"z": 1, "a": [3, 1]}, "x"], "a": {"d": null, "c": true}, "B": 2.5, "": -7})").value(),
      parse_json(R"({"é": "\u0001\"\\\n\t\u007f", "e": 1e300, "f": -0.0, "g": 18446744073709551615, "h": []})").value(),
      Json{{"text", std::string("bad \xed\xa0\x80 bytes \xf8")}, {"list", Json::array({Json::object(), nullptr, false})}},
      bad_key,
      Json("text"),
      Json(3),
      Json(nullptr),
      Json::array(),
  };
  for (const Json& value : values) EXPECT_EQ(sorted_json_dump(value), json_dump(with_sorted_members(value))) << json_dump(value);
}

TEST(Rfc3339, FractionHasZeroThreeSixOrNineDigits) {
  using namespace std::chrono;
  // The fraction grows in groups of three digits: 1'000'001'000 ns leaves 1000 ns after the whole
  // second, written as .000001, and a zero fraction is left out with its dot.
  struct Case {
    int64_t nanos;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00+00:00"},
      {1'500'000'000, "1970-01-01T00:00:01.500+00:00"},
      {1'000'001'000, "1970-01-01T00:00:01.000001+00:00"},
      {1'000'000'001, "1970-01-01T00:00:01.000000001+00:00"},
      {1'733'097'600'123'000'000, "2024-12-02T00:00:00.123+00:00"},
  };
  // The cast drops what the system clock's tick cannot hold, so the case ending in a single
  // nanosecond needs a clock that fine.
  for (const Case& c : cases)
    EXPECT_EQ(detail::format_rfc3339(system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(c.nanos)))),
              c.text);
}

TEST(Uuid, IsVersionFourLowerCase) {
  std::string id = new_uuid_v4();
  ASSERT_EQ(id.size(), 36u);
  // In the 8-4-4-4-12 layout, index 14 is the version digit and index 19 starts the variant, whose
  // top bits 10 allow just 8, 9, a or b.
  EXPECT_EQ(id[14], '4');
  EXPECT_TRUE(id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
  EXPECT_EQ(id, ascii_lower(id));
  EXPECT_NE(id, new_uuid_v4());
}

TEST(VsqExtension, MatchesAnyCaseOnlyAtTheEnd) {
  EXPECT_TRUE(has_vsq_extension("plan.vsq"));
  EXPECT_TRUE(has_vsq_extension("C:/Plans/Q3.VSQ"));
  EXPECT_TRUE(has_vsq_extension(".vsq"));
  EXPECT_FALSE(has_vsq_extension("notes.vsq.txt"));
  EXPECT_FALSE(has_vsq_extension("plan.vsq "));
  EXPECT_FALSE(has_vsq_extension("vsq"));
}

TEST(WrittenJson, IsWrittenAsItIsWhereOtherBinaryValuesAreNot) {
  JsonTextWriter tree;
  tree.raw("[{\"a\":");
  // The quote, backslash, newline and control byte are escaped, while the two bytes of the
  // accented letter pass through unchanged.
  tree.string("\xC3\xA9 \"q\"\\\n\x01");
  tree.raw("},null]");
  Json plain = Json::binary({1, 2});
  Json value{{"tree", std::move(tree).finish()}, {"bytes", plain}};
  EXPECT_EQ(json_dump(value),
            R"({"tree":[{"a":")" "\xC3\xA9" R"( \"q\"\\\n\u0001"},null],"bytes":)" + plain.dump() + "}");
}
