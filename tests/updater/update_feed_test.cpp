/*
 * Feeds JSON texts to parse_update_feed and checks the offer or the error it returns for the
 * platform "linux-test". Most texts are put together by feed_with from a platform entry and
 * optional further members, so a case can break one member and leave the rest valid. The signature
 * travels as base64 in the feed and is expected decoded in the offer.
 */
#include <gtest/gtest.h>

#include "core/base64.h"
#include "updater/update_feed.h"

using updater::parse_update_feed;

namespace {

const std::string signature_b64 = base64_encode("untrusted comment: x\n...\n");

// `extra` is pasted between "version" and "platforms", so it must end with a comma unless it is
// empty. The default gives the feed both optional members.
std::string feed_with(const std::string& platform_entry, const std::string& extra = R"("notes": "Fixes.", "pub_date": "2026-12-01T10:00:00Z",)") {
  return R"({"version": "1.2.0", )" + extra + R"( "platforms": {"linux-test": )" + platform_entry + "}}";
}

}  // namespace

TEST(UpdateFeed, ReadsTheOfferForThisPlatform) {
  auto offer = parse_update_feed(
      feed_with(R"({"url": "https://updates.example/elvora-1.2.0", "signature": ")" + signature_b64 + R"("})"),
      "linux-test");
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->version, "1.2.0");
  EXPECT_EQ(offer->notes, "Fixes.");
  EXPECT_EQ(offer->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(offer->url, "https://updates.example/elvora-1.2.0");
  EXPECT_EQ(offer->signature, "untrusted comment: x\n...\n");

  // A null "notes" and an absent "pub_date" both count as not given, and neither makes the feed
  // invalid.
  auto bare = parse_update_feed(
      R"({"version": "2.0.0", "notes": null, "platforms": {"linux-test": {"url": "https://u/p", "signature": ""}}})",
      "linux-test");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

TEST(UpdateFeed, RefusesMalformedFeedsWithAReason) {
  const std::string entry = R"({"url": "https://u/p", "signature": ")" + signature_b64 + R"("})";
  struct Case {
    std::string feed;
    std::string error;
  };
  // Each `error` is compared as a prefix, so the entries ending in "invalid: " leave the detail
  // open. The feed with two versions must be refused, not settled in favour of one of them.
  const Case cases[] = {
      {"not json", "The update feed is invalid: "},
      {"[]", "The update feed is invalid: it is not a JSON object"},
      {R"({"platforms": {}})", "The update feed is invalid: the feed has no text \"version\""},
      {R"({"version": "1.2", "platforms": {}})", "The update feed is invalid: \"1.2\" is not a semantic version"},
      {R"({"version": "1.2.0", "version": "9.0.0", "platforms": {}})", "The update feed is invalid: "},
      {R"({"version": "1.2.0"})", "The update feed is invalid: the feed has no object \"platforms\""},
      {R"({"version": "1.2.0", "platforms": {"windows-x86_64": {}}})",
       "The update feed is invalid: it offers no package for linux-test"},
      {feed_with(R"({"signature": ")" + signature_b64 + R"("})"),
       "The update feed is invalid: the entry for linux-test has no text \"url\""},
      {feed_with(R"({"url": "https://u/p"})"), "The update feed is invalid: the entry for linux-test has no text \"signature\""},
      {feed_with(R"({"url": "https://u/p", "signature": "not base64!"})"),
       "The update feed is invalid: the signature for linux-test is not base64"},
      {feed_with(entry, R"("notes": 3,)"), "The update feed is invalid: \"notes\" is not a text"},
  };
  for (const Case& c : cases) {
    auto offer = parse_update_feed(c.feed, "linux-test");
    ASSERT_FALSE(offer) << c.feed;
    EXPECT_TRUE(offer.error().starts_with(c.error)) << offer.error();
  }
}
