// Lock resolution and matching, the joined page scripts and the custom-lock rule for local addresses.
#include <gtest/gtest.h>

#include "browser/site_lock.h"

namespace {

// The start address is dereferenced without a check, so a caller must pass one that parses.
ResolvedSiteLock resolve(const char* id, const char* start) {
  BrowserSiteLockSettings settings{.platform_id = id};
  return resolve_site_lock(settings, *parse_web_url(start));
}

using List = std::vector<std::string>;

// A preset ignores the start address: elsewhere.test appears in neither list. The id is matched
// whatever its case, as "YouTube" shows.
TEST(SiteLock, PresetsAndTheCustomRuleGiveTheirPatterns) {
  EXPECT_EQ(resolve("YouTube", "https://elsewhere.test/").allowed_domains,
            (List{"*.youtube.com", "youtu.be", "*.google.com"}));
  EXPECT_EQ(resolve("x", "https://a.test/").allowed_domains, (List{"x.com", "*.x.com", "*.twitter.com"}));
  // Ids that name no preset, the empty one included, take their patterns from the start host: the
  // host itself, its registrable domain and that domain's subdomains, without repeats. So
  // app.github.io counts as registrable because github.io is a public suffix, while co.uk, IP
  // literals and single-label names give just the exact host.
  struct Case {
    const char* id;
    const char* start;
    List expected;
  } cases[] = {
      {"custom-1", "https://a.b.example.co.uk/", {"a.b.example.co.uk", "example.co.uk", "*.example.co.uk"}},
      {"custom-1", "https://Example.com./x", {"example.com", "*.example.com"}},
      {"youtube-but-longer", "https://app.github.io/", {"app.github.io", "*.app.github.io"}},
      {"", "https://intranet/", {"intranet"}},
      {"Custom-x", "https://co.uk/", {"co.uk"}},
      {"custom-1", "http://127.0.0.1:8080/", {"127.0.0.1"}},
      {"custom-1", "http://localhost/", {"localhost"}},
      {"custom-1", "http://[::1]/", {"[::1]"}},
      {"custom-1", "http://8.8.8.8/", {"8.8.8.8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(resolve(c.id, c.start).allowed_domains, c.expected);
  }
}

TEST(SiteLock, SettingsGiveScriptsAndTheNewWindowFlag) {
  // The allowedDomains sent in the JSON do not reach the lock: evil.test is absent below and the
  // patterns come from the start address. A null blockNewWindows ends up as true, and the unknown
  // key is ignored.
  auto parsed = site_lock_settings_from_json(
      Json{{"platformId", "custom-a"}, {"allowedDomains", {"evil.test"}}, {"blockNewWindows", nullptr},
           {"initializationScript", "a()"}, {"extra", 1}});
  ASSERT_TRUE(parsed) << parsed.error();
  ResolvedSiteLock lock = resolve_site_lock(*parsed, *parse_web_url("https://good.test/"));
  EXPECT_EQ(lock.allowed_domains, (List{"good.test", "*.good.test"}));
  EXPECT_TRUE(lock.block_new_windows);
  EXPECT_EQ(lock.initialization_script, "a()");
  parsed->block_new_windows = false;
  EXPECT_FALSE(resolve_site_lock(*parsed, *parse_web_url("https://good.test/")).block_new_windows);
  EXPECT_EQ(site_lock_settings_from_json(Json{{"blockNewWindows", true}}).error(), "missing field `platformId`");
  EXPECT_FALSE(site_lock_settings_from_json(Json{{"platformId", 3}}));
}

TEST(SiteLock, PushAllowedDomainNormalisesAndDropsWhatItMust) {
  List list;
  // Shared by the whole loop, so the second "*.example.com" and the "*" left by "*. " are dropped
  // as repeats.
  std::set<std::string> seen;
  for (const char* candidate : {" https://Sub.Example.com/path ", "*.Example.com", "example.com/x", "*.", "*. ", "   ",
                                "localhost", "10.0.0.1", "*.example.com", "a.test...", "http://"})
    detail::push_allowed_domain(list, seen, candidate);
  EXPECT_EQ(list, (List{"sub.example.com", "*.example.com", "example.com", "*", "a.test", "http:"}));
}

// The wildcard's dot is part of the match, which keeps out badexample.com and the bare
// example.com. The host's case is folded but its trailing dot is not removed.
TEST(SiteLock, PatternsMatchExactHostsAndSubdomainsOnly) {
  const List patterns{"*.example.com", "exact.test"};
  const std::pair<const char*, bool> cases[] = {
      {"a.example.com", true}, {"a.b.example.com", true}, {"A.EXAMPLE.COM", true}, {"example.com", false},
      {"badexample.com", false}, {"exact.test", true}, {"sub.exact.test", false}, {"a.example.com.", false},
  };
  for (auto [host, matches] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(host_matches_allowed_domains(host, patterns), matches);
  }
  EXPECT_FALSE(host_matches_allowed_domains("a.test", {}));
}

TEST(SiteLock, ScriptsJoinTrimmedAndSkipBlankPieces) {
  EXPECT_EQ(join_init_scripts({std::nullopt, std::string(" \n ")}), std::nullopt);
  // The semicolon on its own line ends the previous script, so that a piece starting with a
  // bracket is not read as a continuation of it.
  EXPECT_EQ(join_init_scripts({std::string("\n a() \n"), std::nullopt, std::string("b()")}), "a()\n;\nb()");
  EXPECT_TRUE(locked_browser_style_script().find("__elvora_locked_browser_style__") != std::string::npos);
}

TEST(SiteLock, OnlyNoLockOrACustomLockAdmitsLocalAddresses) {
  EXPECT_TRUE(lock_admits_local(std::nullopt));
  EXPECT_TRUE(lock_admits_local(BrowserSiteLockSettings{.platform_id = "custom-x"}));
  // Unlike pattern resolution, which treats "Custom-x" like any custom id, this test of the prefix
  // is case-sensitive.
  EXPECT_FALSE(lock_admits_local(BrowserSiteLockSettings{.platform_id = "Custom-x"}));
  EXPECT_FALSE(lock_admits_local(BrowserSiteLockSettings{.platform_id = "youtube"}));
}

}  // namespace
