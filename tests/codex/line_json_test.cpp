#include <gtest/gtest.h>

#include <string>

#include "codex/json_object.h"
#include "codex/line_json.h"
#include "core/utf8.h"
#include "core/json.h"
#include "core/text_decoding.h"

namespace {

// Equal values of equal types at every depth (12 unsigned and 12 signed compare equal otherwise).
template <class J>
bool same(const J& a, const J& b) {
  if (a.type() != b.type() || a != b) return false;
  if (a.is_object()) {
    auto x = a.begin();
    for (auto y = b.begin(); y != b.end(); ++x, ++y)
      if (x.key() != y.key() || !same(*x, *y)) return false;
  } else if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
  }
  return true;
}

TEST(CodexLineJson, GivesWhatTheGeneralReaderGivesTakingTheCommonFormsItself) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const struct {
    std::string line;
    bool direct;  // taken without the general reader
  } cases[] = {
      {R"({"method":"item/agentMessage/delta","params":{"delta":"Hi","itemId":"i1"}})", true},
      {" \t{ \"a\" : [ 1 , -2 , true , false , null , { } , [ ] ] }\r\n ", true},
      {R"({"e":"\" \\ \/ \b \f \n \r \t"})", true},
      {R"({"u":"\u0041\u00e9\u20AC\ud83d\ude00\u0000"})", true},
      {"{\"raw\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"}", true},
      {R"({"n":[0,-0,123456789012345678,-123456789012345678]})", true},
      {R"({"k\u0041":1,"kA2":2})", true},
      {R"({"id":12,"result":{}})", true},
      // Left to the general reader, which answers them.
      {R"({"f":1.5,"x":1e3,"big":1234567890123456789012})", false},
      {R"({"a":1,"a":2})", false},
      {R"({"a":1,"\u0061":2})", false},
      {"{\"deep\":" + deep + "}", false},
      {R"([1,2])", false},
      {R"("text")", false},
      {"\xEF\xBB\xBF{}", false},
      // Not JSON: both refuse.
      {"", false},
      {"{", false},
      {R"({"a":1,})", false},
      {R"({"a":01})", false},
      {R"({"a":-})", false},
      {R"({"a":+1})", false},
      {R"({"a":tru})", false},
      {R"({"a":truex})", false},
      {R"({"a":1} x)", false},
      {R"({"a":"\x"})", false},
      {R"({"a":"\u12"})", false},
      {R"({"a":"\ud800"})", false},
      {R"({"a":"\udc00"})", false},
      {R"({"a":"\ud800\u0041"})", false},
      {"{\"a\":\"tab\there\"}", false},
      {"{\"a\":\"\xC0\x80\"}", false},
      {"{\"a\":\"\xED\xA0\x80\"}", false},
      {"{\"a\":\"\xF4\x90\x80\x80\"}", false},
      {"{\"a\":\"\xE2\x82\"}", false},
      {"{\"a\":\"\xFF\"}", false},
      {"{\"a\":\"open", false},
      {R"({"a" 1})", false},
      {R"({a:1})", false},
      {R"({"a":1 /* no */})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto general = parse_json(c.line);
    auto ours = codex::parse_line_json(c.line);
    ASSERT_EQ(ours.has_value(), general.has_value());
    if (general) {
      EXPECT_TRUE(same(*ours, *general)) << ours->dump() << " vs " << general->dump();
    }
    auto direct = codex::parse_line_json_directly(c.line);
    EXPECT_EQ(direct.has_value(), c.direct);
    if (direct) {
      EXPECT_TRUE(same(*direct, *general));
    }
    // With sorted keys: the same lines taken directly, the same value as the general reader's.
    auto sorted = codex::parse_sorted_line_json_directly(c.line);
    EXPECT_EQ(sorted.has_value(), c.direct);
    if (sorted) {
      EXPECT_TRUE(same(*sorted, SortedJson::parse(c.line)));
    }
  }
}

TEST(CodexUtf8, AcceptsExactlyTheWellFormedSequences) {
  const std::string cases[] = {
      "", "plain ascii text of some length", "\xC3\xA9", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEF\xBF\xBD",
      "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "abcdefgh\xC3\xA9ijklmnop",
      "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
      "\x80", "\xBF", "\xC3", "abcdefgh\xE2\x82", "\xE2\x28\xA1", "\xF0\x90\x28\x80", "\xFE", "\xFF"};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(is_utf8(bytes), decode_utf8_replacing(bytes) == bytes);
  }
}

TEST(CodexJsonObject, BuildsMembersInOrderAndReleasesValuesOfAnyDepth) {
  Json built = codex::object_of("b", 1, "a", "text", "c", Json::array({1, 2}));
  EXPECT_EQ(built.dump(), R"({"b":1,"a":"text","c":[1,2]})");

  Json nested = Json::parse(R"({"a":{"b":[1,{"c":"d"}]},"e":"f"})");
  codex::release(nested);
  EXPECT_EQ(nested, Json::object());
  // Far deeper than the release walks: the rest is left to the destructor, without a deep recursion.
  const int depth = 200000;
  Json deep = parse_json(std::string(depth, '[') + std::string(depth, ']')).value();
  codex::release(deep);
  EXPECT_EQ(deep, Json::array());
}

}  // namespace
