// The tiles' filtering proxy: request heads read strictly, hosts resolved through an injected resolver and
// refused when any address is local, and bytes relayed both ways to real loopback listeners.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "browser/filter_proxy.h"
#include "browser/proxy_request.h"

namespace {

using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so the text must be a valid address literal.
IpAddress proxy_test_v4(const char* text) { return *parse_ip_literal(text); }

// One loopback listener; each accepted connection runs `handle` on its own thread.
struct ProxyTestSite {
  int listener = -1;
  uint16_t port = 0;
  // Atomic because the acceptor thread raises it while the test thread reads it.
  std::atomic<int> accepted{0};
  // Only the acceptor thread adds to this while it runs; the destructor reads it after joining
  // that thread, so no lock is needed.
  std::vector<std::thread> threads;
  std::thread acceptor;

  // The port is left at 0 so the system picks a free one, which getsockname then reads back. The
  // socket already listens before the acceptor starts, so a connection made right after
  // construction waits in the backlog.
  explicit ProxyTestSite(std::function<void(int)> handle) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 16), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    acceptor = std::thread([this, handle] {
      for (;;) {
        int fd = ::accept(listener, nullptr, nullptr);
        // A failed accept is the loop's only exit, and the destructor brings it about by shutting
        // the listener down.
        if (fd < 0) return;
        ++accepted;
        // The descriptor and the handler are copied into the thread, as the loop's own fd is gone
        // by the next turn. Closing after the handler returns gives the peer its end of stream.
        threads.emplace_back([fd, handle] {
          handle(fd);
          ::close(fd);
        });
      }
    });
  }
  ~ProxyTestSite() {
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    // The acceptor is joined first, since until then it could still add to the list walked next.
    // Each handler has to return by itself: one still waiting for bytes would block this
    // destructor.
    acceptor.join();
    for (auto& thread : threads) thread.join();
  }
};

// The limit is split into whole seconds and microseconds: 1500 ms gives 1 s and 500 * 1000 =
// 500000 µs. Once it passes, recv returns -1, which the read helper takes as the end.
void proxy_test_receive_limit(int fd, std::chrono::milliseconds limit) {
  timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

int proxy_test_connect(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The limit keeps a test from hanging for good when an expected answer never comes.
  proxy_test_receive_limit(fd, 5s);
  return fd;
}

// MSG_NOSIGNAL turns a write to a closed peer into a failed assertion instead of a SIGPIPE that
// would kill the test program. The assertion leaves only this helper, not the calling test.
void proxy_test_send(int fd, std::string_view text) { ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }

// Reads until `until` appears (or EOF when empty).
std::string proxy_test_read(int fd, std::string_view until = {}) {
  std::string out;
  char chunk[4096];
  // The whole text so far is searched after every chunk, so a marker split across two reads is
  // still found. Bytes that arrived behind the marker in the same chunk are returned too.
  while (until.empty() || out.find(until) == std::string::npos) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    // End of stream, an error and the receive limit all end the read alike, and the caller gets
    // whatever came before.
    if (got <= 0) break;
    out.append(chunk, static_cast<size_t>(got));
  }
  return out;
}

// The proxy's text answer to one request head.
std::string ask_proxy(FilterProxy& proxy, std::string_view request) {
  int fd = proxy_test_connect(proxy.port());
  proxy_test_send(fd, request);
  // With no marker this reads to end of stream, so it returns promptly only when the proxy closes
  // the connection after its answer.
  std::string answer = proxy_test_read(fd);
  ::close(fd);
  return answer;
}

// Names answered from a table, with the names asked recorded; 127.0.0.1 counts as public, so the loopback
// listeners stand for sites.
struct ProxyTestNames {
  // Tests fill this before starting the proxy; the resolver then only reads it.
  std::map<std::string, std::vector<IpAddress>> names;
  // Guards the list of asked names, which the resolver writes outside the test's own thread.
  std::mutex mutex;
  std::vector<std::string> asked;

  // The resolver keeps a pointer to this object, so the object must outlive a proxy that may still
  // call it. The tests declare it before the proxy, which is therefore destroyed first.
  FilterProxyOptions options() {
    FilterProxyOptions options;
    options.resolve = [this](const std::string& host, uint16_t) -> Result<std::vector<IpAddress>> {
      std::lock_guard held(mutex);
      asked.push_back(host);
      auto it = names.find(host);
      if (it == names.end()) return fail("no such name");
      return it->second;
    };
    options.is_local = [](const IpAddress& address) {
      return address != proxy_test_v4("127.0.0.1") && is_local_or_private(address);
    };
    options.head_limit = 2s;
    return options;
  }
};

TEST(ProxyRequest, ReadsTheHeadsTheEngineSends) {
  // The host is lowercased while the port is taken from the CONNECT target.
  auto connect = parse_proxy_request("CONNECT Example.COM:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n");
  ASSERT_TRUE(connect);
  EXPECT_TRUE(connect->connect);
  EXPECT_EQ(connect->host, "example.com");
  EXPECT_EQ(connect->port, 443);

  auto plain = parse_proxy_request(
      "GET http://example.com:8080/a/b?c=d HTTP/1.1\r\nHost: other.test\r\nProxy-Connection: keep-alive\r\n"
      "Proxy-Authorization: Basic eA==\r\nConnection: keep-alive, X-Secret\r\nX-Secret: 1\r\nAccept: */*\r\n\r\n");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->upgrade);
  // Host is rebuilt from the URL, so the client's "other.test" never reaches the site. The Proxy-*
  // headers are dropped, and so is X-Secret because the Connection header names it; one
  // "Connection: close" replaces the old value.
  EXPECT_EQ(upstream_request_head(*plain),
            "GET /a/b?c=d HTTP/1.1\r\nHost: example.com:8080\r\nAccept: */*\r\nConnection: close\r\n\r\n");

  auto ws = parse_proxy_request(
      "GET ws://[2001:db8::1]/chat HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\n\r\n");
  ASSERT_TRUE(ws);
  EXPECT_TRUE(ws->upgrade);
  // The brackets belong to the URL's spelling and are stripped here, then put back in the Host
  // header below. That header has no port because the URL gave none.
  EXPECT_EQ(ws->host, "2001:db8::1");
  EXPECT_EQ(upstream_request_head(*ws),
            "GET /chat HTTP/1.1\r\nHost: [2001:db8::1]\r\nSec-WebSocket-Key: k\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");

  // A URL without a path asks for "/", and HTTP/1.0 is accepted besides 1.1.
  auto bare = parse_proxy_request("GET http://example.com HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->target, "/");
}

// Each case breaks one rule of the strict reading, and all must end in the same error text. Two
// Content-Length values, or a length together with chunked encoding, are refused because two
// readers could disagree on where the body ends.
TEST(ProxyRequest, RefusesMalformedHeads) {
  const char* cases[] = {
      "",
      "\r\n\r\n",
      "GET http://example.com/ HTTP/1.1\r\n",                       // no blank line
      "GET http://example.com/ HTTP/1.1\n\n",                       // bare line feeds
      "GET http://example.com/ HTTP/1.1\r\nA: b\nC: d\r\n\r\n",     // a lone LF inside
      "GET http://example.com/ HTTP/2\r\n\r\n",
      "GET  http://example.com/ HTTP/1.1\r\n\r\n",
      "GET /relative HTTP/1.1\r\nHost: example.com\r\n\r\n",         // a proxy request names its host
      "GET https://example.com/ HTTP/1.1\r\n\r\n",                  // https comes as CONNECT
      "GET ftp://example.com/ HTTP/1.1\r\n\r\n",
      "GET http://user@example.com/ HTTP/1.1\r\n\r\n",
      "GET http://example.com:0/ HTTP/1.1\r\n\r\n",
      "GET http://example.com:65536/ HTTP/1.1\r\n\r\n",
      "GET http://example.com:/ HTTP/1.1\r\n\r\n",
      "GET http://exa mple.com/ HTTP/1.1\r\n\r\n",
      "GET http://exa%2Fmple.com/ HTTP/1.1\r\n\r\n",
      "GET http://[127.0.0.1]/ HTTP/1.1\r\n\r\n",
      "GET http://example.com/#frag HTTP/1.1\r\n\r\n",
      "CONNECT example.com HTTP/1.1\r\n\r\n",                       // CONNECT needs a port
      "CONNECT :443 HTTP/1.1\r\n\r\n",
      "GET http://example.com/ HTTP/1.1\r\nNo colon\r\n\r\n",
      "GET http://example.com/ HTTP/1.1\r\n folded: x\r\n\r\n",
      "GET http://example.com/ HTTP/1.1\r\nBad Name: x\r\n\r\n",
      "GET http://example.com/ HTTP/1.1\r\nA: b\x01\r\n\r\n",
      "POST http://example.com/ HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
      "POST http://example.com/ HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
  };
  for (const char* head : cases) {
    SCOPED_TRACE(head);
    auto parsed = parse_proxy_request(head);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), proxy_malformed_text);
  }
  // The length is passed explicitly because a plain C string would stop at the embedded NUL, and
  // the head would then fail for its missing blank line instead. The -1 leaves out the literal's
  // own terminator.
  const char with_nul[] = "GET http://example.com/ HTTP/1.1\r\nA: b\0c\r\n\r\n";
  EXPECT_FALSE(parse_proxy_request(std::string(with_nul, sizeof with_nul - 1)));
}

TEST(ProxyRequest, TheAnswerHeadClosesTheConnection) {
  // Connection and Keep-Alive are both dropped and "Connection: close" is added at the end,
  // whatever persistence the site offered.
  auto head = closing_response_head("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\nContent-Length: 2\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n");
  EXPECT_FALSE(closing_response_head("SSH-2.0-x\r\n\r\n"));
  EXPECT_EQ(response_status("HTTP/1.1 101 Switching Protocols\r\n"), 101);
  // A status code needs three digits; anything else reads as 0.
  EXPECT_EQ(response_status("HTTP/1.1 20 OK\r\n"), 0);
}

TEST(FilterProxy, RefusesHostsThatAreOrResolveToLocalAddresses) {
  ProxyTestSite site([](int fd) { proxy_test_send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); });
  ProxyTestNames names;
  names.names["public-looking.example"] = {proxy_test_v4("127.0.0.2")};
  // One acceptable address beside a private one is not enough: a single local address in the
  // answer refuses the name.
  names.names["rebound.example"] = {proxy_test_v4("127.0.0.1"), proxy_test_v4("192.168.1.20")};
  for (const IpAddress& own : detail::own_interface_addresses())
    if (own != proxy_test_v4("127.0.0.1")) names.names["this-machine.example"] = {own};
  names.names["zero.example"] = {proxy_test_v4("0.1.2.3")};
  auto proxy = FilterProxy::start(names.options());
  ASSERT_TRUE(proxy) << proxy.error();
  const std::string port = std::to_string(site.port);
  const std::string cases[] = {
      "GET http://public-looking.example:" + port + "/ HTTP/1.1\r\n\r\n",
      "CONNECT public-looking.example:" + port + " HTTP/1.1\r\n\r\n",
      "GET ws://rebound.example:" + port + "/ HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n",
      "CONNECT this-machine.example:" + port + " HTTP/1.1\r\n\r\n",
      "GET http://zero.example:" + port + "/ HTTP/1.1\r\n\r\n",
      "GET http://localhost.:" + port + "/ HTTP/1.1\r\n\r\n",
      "GET http://printer.local:" + port + "/ HTTP/1.1\r\n\r\n",
      "CONNECT 127.0.0.2:" + port + " HTTP/1.1\r\n\r\n",
      "CONNECT 0.0.0.0:" + port + " HTTP/1.1\r\n\r\n",
      "CONNECT [::1]:" + port + " HTTP/1.1\r\n\r\n",
  };
  for (const std::string& request : cases) {
    SCOPED_TRACE(request);
    std::string answer = ask_proxy(**proxy, request);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden\r\n")) << answer;
    // Matching from the blank line to the end pins the whole body: the refusal text and one
    // newline.
    EXPECT_TRUE(answer.ends_with(std::string("\r\n\r\n") + proxy_local_text + "\n")) << answer;
  }
  // The requests carry the port of a real listener, so a zero count shows that they were refused
  // before any connection was made.
  EXPECT_EQ(site.accepted, 0);
  // Names refused by their text are never looked up.
  std::lock_guard held(names.mutex);
  // The first name appears twice because its GET and its CONNECT each look it up. The requests run
  // one after another, which fixes the order.
  EXPECT_EQ(names.asked, (std::vector<std::string>{"public-looking.example", "public-looking.example", "rebound.example",
                                                   "this-machine.example", "zero.example"}));
}

TEST(FilterProxy, RelaysAPlainRequestToTheCheckedAddressAndClosesAfterTheAnswer) {
  std::string seen;
  std::mutex seen_mutex;
  ProxyTestSite site([&](int fd) {
    // The marker includes the body, so the site answers only once "ping" has come through behind
    // the rewritten head.
    std::string head = proxy_test_read(fd, "\r\n\r\nping");
    {
      // The handler runs on the site's thread, so the text it saw is handed to the test under a
      // lock.
      std::lock_guard held(seen_mutex);
      seen = head;
    }
    // The site offers to keep the connection open; the client must see "close" all the same.
    proxy_test_send(fd, "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\npong");
  });
  ProxyTestNames names;
  names.names["site.example"] = {proxy_test_v4("127.0.0.1")};
  auto proxy = FilterProxy::start(names.options());
  ASSERT_TRUE(proxy) << proxy.error();
  const std::string port = std::to_string(site.port);
  std::string answer = ask_proxy(**proxy, "POST http://site.example:" + port +
                                        "/form HTTP/1.1\r\nProxy-Connection: keep-alive\r\nContent-Length: 4\r\n\r\nping");
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\npong");
  std::lock_guard held(seen_mutex);
  // The site gets a path instead of the full URL, and a Host header with the port although the
  // client sent none.
  EXPECT_EQ(seen, "POST /form HTTP/1.1\r\nHost: site.example:" + port + "\r\nContent-Length: 4\r\nConnection: close\r\n\r\nping");
}

TEST(FilterProxy, TunnelsConnectAndWebSocketUpgradesBothWays) {
  // An echo after the head: a tunnel's bytes, or a WebSocket's frames after the 101 answer.
  ProxyTestSite site([](int fd) {
    char chunk[256];
    std::string head;
    // Set once the upgrade head has been answered; from then on every chunk is echoed, even one
    // that looks like a request.
    bool upgrade = false;
    for (;;) {
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      std::string_view data(chunk, static_cast<size_t>(got));
      if (!upgrade && data.starts_with("GET /socket ")) {
        upgrade = true;
        EXPECT_NE(data.find("\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"), std::string_view::npos) << data;
        proxy_test_send(fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
        // The head has had its 101 answer and must not be echoed as well, or it would mix with the
        // frames the test reads.
        continue;
      }
      proxy_test_send(fd, data);
    }
  });
  ProxyTestNames names;
  names.names["site.example"] = {proxy_test_v4("127.0.0.1")};
  auto proxy = FilterProxy::start(names.options());
  ASSERT_TRUE(proxy) << proxy.error();
  const std::string port = std::to_string(site.port);

  int tunnel = proxy_test_connect((*proxy)->port());
  proxy_test_send(tunnel, "CONNECT site.example:" + port + " HTTP/1.1\r\nHost: site.example:" + port + "\r\n\r\n");
  // This answer is the proxy's own: the site only echoes, and the CONNECT head is not passed on to
  // it. Reading up to the blank line leaves the stream ready for the tunnel's bytes.
  EXPECT_EQ(proxy_test_read(tunnel, "\r\n\r\n"), "HTTP/1.1 200 Connection established\r\n\r\n");
  // The second message holds bytes that are neither printable nor valid UTF-8, to show that a
  // tunnel doesn't treat its content as text.
  for (std::string_view message : {"hello", "\x16\x03\x01 binary \xff"}) {
    proxy_test_send(tunnel, message);
    EXPECT_EQ(proxy_test_read(tunnel, message), message);
  }
  ::close(tunnel);

  int socket = proxy_test_connect((*proxy)->port());
  // Upgrade is found inside a Connection list, and the site's handler checks that only "Upgrade"
  // is passed on.
  proxy_test_send(socket, "GET ws://site.example:" + port +
                        "/socket HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\nUpgrade: websocket\r\n\r\n");
  // Unlike an ordinary answer, a 101 keeps its Connection header; rewriting it to "close" would
  // break the handshake.
  EXPECT_EQ(proxy_test_read(socket, "\r\n\r\n"), "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
  proxy_test_send(socket, "\x81\x02hi");
  EXPECT_EQ(proxy_test_read(socket, "hi"), "\x81\x02hi");
  ::close(socket);
}

TEST(FilterProxy, AnswersBadRequestsUnresolvableNamesAndSlowLookupsWithTheirTexts) {
  ProxyTestNames names;
  auto options = names.options();
  auto release = std::make_shared<std::promise<void>>();
  // A shared future can be copied into the resolver, and its copies keep the state alive after the
  // test's own variables are gone.
  auto released = release->get_future().share();
  auto base = options.resolve;
  options.resolve = [base, released](const std::string& host, uint16_t port) -> Result<std::vector<IpAddress>> {
    // The slow lookup outlives its request on a detached thread: once released it touches nothing of
    // this test, which is gone by then.
    if (host == "slow.example") {
      released.wait();
      return fail("released");
    }
    return base(host, port);
  };
  // The limits are kept short so the failures come quickly, well inside the client's 5 s receive
  // limit. The 2000-byte header below exceeds the 1024 bytes allowed for a head.
  options.resolve_limit = 200ms;
  options.max_head_bytes = 1024;
  options.head_limit = 300ms;
  auto proxy = FilterProxy::start(options);
  ASSERT_TRUE(proxy) << proxy.error();
  // In each expectation the part before "*" is the status line the answer starts with, and the
  // part after it is the body it ends with. An empty one means that the connection closes without
  // a byte.
  const std::pair<std::string, std::string> cases[] = {
      {"GET /x HTTP/1.1\r\nHost: example.com\r\n\r\n", std::string("HTTP/1.1 400 Bad Request\r\n") + "*" + proxy_malformed_text},
      {"GET http://example.com/ HTTP/1.1\r\nX: " + std::string(2000, 'a') + "\r\n\r\n",
       std::string("HTTP/1.1 431 Request Header Fields Too Large\r\n") + "*" + proxy_header_size_text},
      {"GET http://unknown.example/ HTTP/1.1\r\n\r\n", std::string("HTTP/1.1 502 Bad Gateway\r\n") + "*" + proxy_unresolved_text},
      {"CONNECT slow.example:443 HTTP/1.1\r\n\r\n", std::string("HTTP/1.1 504 Gateway Timeout\r\n") + "*" + proxy_timeout_text},
      {"GET http://example.com/ HTTP/1.1\r\n", ""},  // never finished: closed after the head limit
  };
  for (const auto& [request, expected] : cases) {
    SCOPED_TRACE(request.substr(0, 60));
    std::string answer = ask_proxy(**proxy, request);
    if (expected.empty()) {
      EXPECT_EQ(answer, "");
      continue;
    }
    size_t star = expected.find('*');
    EXPECT_TRUE(answer.starts_with(expected.substr(0, star))) << answer;
    EXPECT_TRUE(answer.ends_with(expected.substr(star + 1) + "\n")) << answer;
  }
  // Lets the blocked lookup thread finish; its 504 answer has already been checked without it.
  release->set_value();
}

TEST(FilterProxy, StoppingEndsOpenTunnels) {
  // Reads until the tunnel closes, so this handler, and the site's destructor that joins it, can
  // finish only after the proxy has dropped its side.
  ProxyTestSite site([](int fd) { proxy_test_read(fd); });
  ProxyTestNames names;
  names.names["site.example"] = {proxy_test_v4("127.0.0.1")};
  auto proxy = FilterProxy::start(names.options());
  ASSERT_TRUE(proxy) << proxy.error();
  int tunnel = proxy_test_connect((*proxy)->port());
  proxy_test_send(tunnel, "CONNECT site.example:" + std::to_string(site.port) + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(proxy_test_read(tunnel, "\r\n\r\n"), "HTTP/1.1 200 Connection established\r\n\r\n");
  // Destroys the proxy while the tunnel is open. Both sides must then be closed, or the read below
  // would wait out its limit.
  proxy->reset();
  EXPECT_EQ(proxy_test_read(tunnel), "");
  ::close(tunnel);
}

}  // namespace
