// Absolute URLs in the URL parser's normal form, and its error texts.
#include <gtest/gtest.h>

#include "browser/web_url.h"

namespace {

struct Case {
  const char* input;
  const char* expected;  // serialisation, or the error text when `error`
  bool error = false;
};

TEST(WebUrl, ParsesIntoTheNormalForm) {
  const Case cases[] = {
      {"HTTP://Example.COM", "http://example.com/"},
      {"https://example.com:443/a/./b/../c?x=1 2#f g", "https://example.com/a/c?x=1%202#f%20g"},
      {"http://example.com:8080", "http://example.com:8080/"},
      {"  http://a.test/\tp\n ", "http://a.test/p"},
      {"http:\\\\a.test\\x\\y", "http://a.test/x/y"},
      {"http:///a.test", "http://a.test/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://127.1", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://012.0.0.1/", "http://10.0.0.1/"},
      {"http://[0:0::1]:80/", "http://[::1]/"},
      {"http://[::FFFF:192.168.1.1]/", "http://[::ffff:c0a8:101]/"},
      {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://bücher.example/", "http://xn--bcher-kva.example/"},
      {"http://user:pa ss@a.test/", "http://user:pa%20ss@a.test/"},
      {"http://a.test/%2e%2E/x", "http://a.test/x"},
      {"http://a.test/é", "http://a.test/%C3%A9"},
      {"data:text/html,<b>", "data:text/html,<b>"},
      {"about:blank", "about:blank"},
      {"ftp://files.test:21/x", "ftp://files.test/x"},
      {"file:///tmp/a b", "file:///tmp/a%20b"},
      {"foo://host/p", "foo://host/p"},
      {"example.com", "relative URL without a base", true},
      {"/path", "relative URL without a base", true},
      {"http://", "empty host", true},
      {"http://a.test:99999/", "invalid port number", true},
      {"http://a.test:8x/", "invalid port number", true},
      {"http://1.2.3.256/", "invalid IPv4 address", true},
      {"http://0x100000000/", "invalid IPv4 address", true},
      {"http://[::1/", "invalid IPv6 address", true},
      {"http://[fe80::1%25eth0]/", "invalid IPv6 address", true},
      {"http://a b.test/", "invalid domain character", true},
      {"http://a%25b.test/", "invalid domain character", true},
      {"http://xn--a.xn--\xf0\x9f.test/", "invalid international domain name", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_web_url(c.input);
    if (c.error) {
      ASSERT_FALSE(url.has_value()) << url->serialize();
      EXPECT_EQ(url.error(), c.expected);
    } else {
      ASSERT_TRUE(url.has_value()) << url.error();
      EXPECT_EQ(url->serialize(), c.expected);
    }
  }
}

TEST(WebUrl, KnowsHostKindsAndDefaultPorts) {
  auto v6 = parse_web_url("http://[::1]:8080/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host_kind, HostKind::ipv6);
  EXPECT_EQ(v6->host, "[::1]");
  EXPECT_EQ(v6->port_or_default(), 8080);
  auto https = parse_web_url("https://a.test");
  ASSERT_TRUE(https);
  EXPECT_EQ(https->port, std::nullopt);
  EXPECT_EQ(https->port_or_default(), 443);
  auto data = parse_web_url("data:,x");
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->has_host());
}

}  // namespace
