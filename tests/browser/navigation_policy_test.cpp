// The local-address table, the literal host test and the navigation policy with an injected resolver.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "browser/navigation_policy.h"

namespace {

using namespace std::chrono_literals;

// The result is dereferenced unchecked, so only valid literals may be passed.
IpAddress v4(const char* text) { return *parse_ip_literal(text); }

// Two bytes of an IPv4 address as one IPv6 group.
std::string hex_of(const Ipv4Address& a, int at) { return fmt::format("{:x}", a[at] << 8 | a[at + 1]); }

TEST(NetworkAddress, ClassifiesTheLocalAndPrivateRows) {
  const std::pair<const char*, bool> cases[] = {
      {"10.1.2.3", true}, {"192.168.0.10", true}, {"172.31.255.255", true}, {"127.0.0.1", true},
      {"172.32.0.1", false}, {"192.169.0.1", false}, {"0.0.0.0", true}, {"0.1.2.3", true}, {"0.255.255.255", true}, {"1.0.0.1", false},
      {"100.64.0.1", true}, {"100.128.0.1", false}, {"198.19.255.255", true}, {"198.20.0.1", false},
      {"169.254.1.1", true}, {"224.0.0.1", true}, {"255.255.255.255", true}, {"192.0.2.1", false},
      {"::1", true}, {"::", true}, {"fd12::1", true}, {"fe80::1", true}, {"ff02::1", true},
      {"2001:db8::1", false}, {"::ffff:192.168.1.1", true}, {"::ffff:8.8.8.8", false},
      // IPv4-compatible and -mapped forms, in either notation, count as the IPv4 address they carry.
      {"::127.0.0.1", true}, {"::7f00:1", true}, {"::a00:1", true}, {"::ffff:7f00:1", true}, {"::8.8.8.8", false},
      {"fec0::1", false},
  };
  for (auto [text, local] : cases) {
    SCOPED_TRACE(text);
    auto address = parse_ip_literal(text);
    ASSERT_TRUE(address);
    EXPECT_EQ(is_local_or_private(*address), local);
  }
}

// Every IPv6 form that carries an IPv4 address reaches that address, so it is local exactly when the
// address it carries is.
TEST(NetworkAddress, EveryFormThatCarriesAnIpv4AddressIsAsLocalAsThatAddress) {
  struct Form {
    const char* name;
    // A plain function pointer is enough because none of the lambdas below captures anything.
    std::string (*write)(const Ipv4Address&);
  };
  const Form forms[] = {
      {"mapped", [](const Ipv4Address& a) { return "::ffff:" + hex_of(a, 0) + ":" + hex_of(a, 2); }},
      {"compatible", [](const Ipv4Address& a) { return "::" + hex_of(a, 0) + ":" + hex_of(a, 2); }},
      {"translated", [](const Ipv4Address& a) { return "::ffff:0:" + hex_of(a, 0) + ":" + hex_of(a, 2); }},
      {"NAT64", [](const Ipv4Address& a) { return "64:ff9b::" + hex_of(a, 0) + ":" + hex_of(a, 2); }},
      {"6to4", [](const Ipv4Address& a) { return "2002:" + hex_of(a, 0) + ":" + hex_of(a, 2) + "::1"; }},
      {"Teredo client", [](const Ipv4Address& a) {
         Ipv4Address inverted{static_cast<uint8_t>(~a[0]), static_cast<uint8_t>(~a[1]), static_cast<uint8_t>(~a[2]),
                              static_cast<uint8_t>(~a[3])};
         return "2001:0:4136:e378:8000:63bf:" + hex_of(inverted, 0) + ":" + hex_of(inverted, 2);
       }},
      {"Teredo server", [](const Ipv4Address& a) {
         // The client part is fixed at 3fff:fdd2, which flips back to 192.0.2.45. That address
         // isn't local, so here the result depends on the server alone.
         return "2001:0:" + hex_of(a, 0) + ":" + hex_of(a, 2) + ":8000:63bf:3fff:fdd2";
       }},
  };
  const std::pair<const char*, bool> addresses[] = {
      {"127.0.0.1", true},   {"10.0.0.5", true},   {"192.168.1.1", true}, {"172.16.0.1", true},
      {"169.254.169.254", true}, {"100.64.0.1", true}, {"8.8.8.8", false},   {"192.0.2.45", false},
  };
  for (const Form& form : forms) {
    for (auto [text, local] : addresses) {
      // The form writers need the four bytes, so the table may hold only IPv4 text; std::get
      // throws for anything else.
      const std::string written = form.write(std::get<Ipv4Address>(v4(text)));
      SCOPED_TRACE(fmt::format("{} {} as {}", form.name, text, written));
      auto address = parse_ip_literal(written);
      ASSERT_TRUE(address);
      EXPECT_EQ(is_local_or_private(*address), local);
      // The same address must also be judged alike as host text, in the brackets a URL puts around
      // it.
      EXPECT_EQ(is_local_network_host("[" + written + "]"), local);
    }
  }
  // Dotted tails and other spellings, and the local-use translation prefix whatever it carries.
  for (const char* text : {"::ffff:0:127.0.0.1", "64:ff9b::7f00:1", "2002:7f00:1::", "64:ff9b::a00:1",
                           "64:ff9b:1::808:808", "64:ff9b:1:ffff::1"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(is_local_network_host(text));
  }
  for (const char* text : {"64:ff9b::808:808", "64:ff9b:2::7f00:1", "2003:7f00:1::", "2001:1::7f00:1"}) {
    SCOPED_TRACE(text);
    // These prefixes lie next to the real ones but carry no IPv4 address, so a tail of 7f00:1 must
    // not be read as 127.0.0.1.
    EXPECT_FALSE(is_local_network_host(text));
  }
}

TEST(NetworkAddress, TheMachinesOwnAddressesAreLocalWhateverTheirRange) {
  // Neither address is local by its range, so a positive result can come only from this list.
  const std::vector<IpAddress> own{v4("203.0.113.5"), *parse_ip_literal("2001:db8::5")};
  EXPECT_TRUE(detail::is_local_address(v4("203.0.113.5"), own));
  EXPECT_TRUE(detail::is_local_address(*parse_ip_literal("::ffff:203.0.113.5"), own));
  EXPECT_TRUE(detail::is_local_address(*parse_ip_literal("::203.0.113.5"), own));
  EXPECT_TRUE(detail::is_local_address(*parse_ip_literal("64:ff9b::203.0.113.5"), own));
  EXPECT_TRUE(detail::is_local_address(*parse_ip_literal("2002:cb00:7105::1"), own));
  EXPECT_TRUE(detail::is_local_address(*parse_ip_literal("2001:db8::5"), own));
  EXPECT_FALSE(detail::is_local_address(v4("203.0.113.6"), own));
  // With an empty list the same address is not local, which shows that the list made the
  // difference above.
  EXPECT_FALSE(detail::is_local_address(v4("203.0.113.5"), {}));
  // This machine's own, as the system lists them.
  auto mine = detail::own_interface_addresses();
  EXPECT_FALSE(mine.empty());
  // No list is passed here: the public test takes the machine's own addresses into account by
  // itself.
  for (const IpAddress& address : mine) EXPECT_TRUE(is_local_or_private(address));
}

TEST(NetworkAddress, TellsLocalHostsByTheirText) {
  const std::pair<const char*, bool> cases[] = {
      {"", true}, {"  ", true}, {"[]", true}, {"[ ]", false}, {"LOCALHOST", true}, {"app.localhost", true},
      {"printer.local", true}, {".local", true}, {"localhost.", true}, {"App.Localhost.", true}, {"printer.local.", true},
      {"localhost..", false}, {"local", false}, {"01.2.3.4", false},
      {"[::1]", true}, {"127.0.0.1", true}, {"example.com", false}, {"1.2.3", false}, {"127.0.0.1x", false},
  };
  for (auto [text, local] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_local_network_host(text), local);
  }
}

// A resolver that answers from a table and records the names it was asked.
struct TableResolver {
  std::map<std::string, std::vector<IpAddress>> names;
  // Shared with the resolver made below, so the test sees the names it was asked, and a lookup
  // that runs late still has a live list to write to.
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
  NavigationCheck check(std::chrono::milliseconds limit = 2s) const {
    // The table is copied, so names added after this call are not known to the check it returns.
    auto table = names;
    auto log = asked;
    return {[table, log](const std::string& host, uint16_t port) -> Result<std::vector<IpAddress>> {
              // Logged before the lookup, so names that are missing from the table show up as
              // well.
              log->push_back(host + ":" + std::to_string(port));
              if (auto literal = parse_ip_literal(host)) return std::vector<IpAddress>{*literal};
              auto it = table.find(host);
              if (it == table.end()) return fail("no such name");
              return it->second;
            },
            is_local_or_private, limit};
  }
};

Status check(const char* url, bool allow_local, const NavigationCheck& with) {
  auto parsed = parse_web_url(url);
  EXPECT_TRUE(parsed) << url;
  return check_navigation_url(*parsed, allow_local, with);
}

TEST(NavigationPolicy, AppliesSchemeHostLiteralAndResolvedTests) {
  TableResolver resolver;
  resolver.names["public.test"] = {v4("93.184.216.34")};
  resolver.names["mixed.test"] = {v4("93.184.216.34"), v4("10.0.0.5")};
  // A name that resolves to no address at all passes, since none of its addresses is local.
  resolver.names["empty.test"] = {};
  auto with = resolver.check();
  struct Case {
    const char* url;
    // Lifts the refusal of local hosts but not the scheme test: the file URL is refused with it
    // set.
    bool allow_local;
    const char* error;  // nullptr: allowed
  } cases[] = {
      {"ftp://files.test/", false, nav_scheme_text},      {"file:///etc/passwd", true, nav_scheme_text},
      {"about:blank", false, nav_scheme_text},            {"data:text/html,x", false, nav_scheme_text},
      {"HTTPS://public.test/", false, nullptr},           {"http://127.0.0.1:9/", false, nav_local_text},
      {"http://0x7f.1/", false, nav_local_text},          {"http://[::1]/", false, nav_local_text},
      {"http://[::ffff:192.168.1.1]/", false, nav_local_text}, {"http://[::127.0.0.1]/", false, nav_local_text}, {"http://app.localhost/", false, nav_local_text},
      {"http://printer.local/", false, nav_local_text},   {"http://100.64.0.1/", false, nav_local_text},
      {"http://127.0.0.1/", true, nullptr},               {"http://printer.local/", true, nullptr},
      {"http://mixed.test/", false, nav_local_text},      {"http://missing.test/", false, nav_unresolved_text},
      {"http://empty.test/", false, nullptr},             {"http://100.128.0.1/", false, nullptr},
      {"http://[fec0::1]/", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Status result = check(c.url, c.allow_local, with);
    // The text is compared, not just the failure, since a URL may be refused for its scheme, a
    // local host or a failed lookup, and the wrong reason would hide a test that ran out of turn.
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    } else {
      EXPECT_TRUE(result) << result.error();
    }
  }
  // Literal hosts and allowed tiles never reach the resolver; names go with the scheme's default port.
  EXPECT_EQ(*resolver.asked, (std::vector<std::string>{"public.test:443", "mixed.test:80", "missing.test:80",
                                                      "empty.test:80", "100.128.0.1:80", "fec0::1:80"}));
}

TEST(NavigationPolicy, AResolverThatHangsTimesOutAndItsLateAnswerIsDropped) {
  // Both flags are shared with the resolver because it is still running after the check has
  // returned.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  NavigationCheck slow{[release, finished](const std::string&, uint16_t) -> Result<std::vector<IpAddress>> {
                         while (!*release) std::this_thread::sleep_for(5ms);
                         *finished = true;
                         // A local address on purpose: if the check had waited for this answer,
                         // the error would be the one for local hosts and not the timeout.
                         return std::vector<IpAddress>{v4("10.0.0.1")};
                       },
                       is_local_or_private, 50ms};
  Status result = check("http://slow.test/", false, slow);
  ASSERT_FALSE(result);
  // The resolver is let go only after this, and the test then waits for it to finish so that no
  // lookup is left running behind it.
  EXPECT_EQ(result.error(), nav_timeout_text);
  *release = true;
  while (!*finished) std::this_thread::sleep_for(5ms);
}

TEST(NavigationPolicy, TheSystemResolverFindsLocalhostAndMissesTheInvalidDomain) {
  auto local = resolve_with_system("localhost", 80);
  ASSERT_TRUE(local);
  ASSERT_FALSE(local->empty());
  // The system may give an IPv4 address, an IPv6 one or both, so each is tested without fixing
  // which.
  for (const IpAddress& a : *local) EXPECT_TRUE(is_local_or_private(a));
  // The .invalid domain is reserved and never registered, so the lookup has to fail.
  EXPECT_FALSE(resolve_with_system("no-such-host.invalid", 80));
}

}  // namespace
