/*
 * Runs suggestion fetches against small loopback services to check how they end. A service that
 * accepts and stays silent keeps a fetch in flight, so the tests can tell a fetch that ran out of
 * time from one replaced by a newer fetch with the same label. Another service answers with a
 * chosen status, to check the request line and the error text. The last test expects unencrypted
 * addresses off this machine to be refused. Each fetch runs beside its service, so the services
 * must listen before a fetch starts.
 */
#include "browser/search_suggestions.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

namespace {

// A loopback service that takes connections and never answers.
class SilentService {
 public:
  SilentService() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // Accepted connections stay open until here; closing one earlier would end its fetch with a
  // connection error instead of leaving it waiting.
  ~SilentService() {
    for (int client : clients_) close(client);
    close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Blocks until a connection arrives, so its return tells the test that a fetch is under way.
  void take_one() { clients_.push_back(accept(fd_, nullptr, nullptr)); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> clients_;
};

TEST(SearchSuggestions, FetchesWithoutALabelLeaveEachOtherAlone) {
  SilentService service;
  auto first = std::async(std::launch::async, [&] {
    return fetch_suggestions(service.base(), "elv", "", std::chrono::milliseconds(1500));
  });
  service.take_one();
  auto second = fetch_suggestions(service.base(), "elvo", "", std::chrono::milliseconds(200));
  // The service never answers, so both fetches fail; what matters is that neither error says it
  // was superseded.
  ASSERT_FALSE(second);
  EXPECT_NE(second.error(), suggestions_superseded_text);
  auto ended = first.get();  // ends at its own time limit, not because of the second
  ASSERT_FALSE(ended);
  EXPECT_NE(ended.error(), suggestions_superseded_text);
}

TEST(SearchSuggestions, ANewerFetchOfTheSameTileEndsTheOneInFlight) {
  SilentService service;
  auto first = std::async(std::launch::async, [&] {
    // The 30 s limit is far beyond the rest of the test, so an early end can come only from the
    // newer fetch.
    return fetch_suggestions(service.base(), "elv", "bw-1", std::chrono::seconds(30));
  });
  service.take_one();  // the first is waiting for its answer
  // Another tile's fetch leaves it alone; the same tile's next one ends it.
  auto other = fetch_suggestions(service.base(), "x", "bw-2", std::chrono::milliseconds(200));
  EXPECT_FALSE(other);
  // A wait of zero only looks at the state: the first fetch must still be running after the other
  // tile's has ended.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Nobody accepts this connection; the listener's backlog is enough for the fetch to connect and
  // then run out of time.
  auto second = fetch_suggestions(service.base(), "elvo", "bw-1", std::chrono::milliseconds(200));
  auto ended = first.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), suggestions_superseded_text);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error(), suggestions_superseded_text);
}

// Answers each request on the loopback with one status and an empty body.
std::string answer_with(int port_fd, const char* status_line) {
  int client = accept(port_fd, nullptr, nullptr);
  char buffer[4096];
  std::string head;
  // Reads the whole head before replying, because closing a socket with unread input can reset the
  // connection and lose the answer. The head is returned so the test can check the request line.
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t got = read(client, buffer, sizeof buffer);
    if (got <= 0) break;
    head.append(buffer, static_cast<size_t>(got));
  }
  std::string reply = std::string("HTTP/1.1 ") + status_line + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)!write(client, reply.data(), reply.size());
  close(client);
  return head;
}

TEST(SearchSuggestions, AFailedStatusNamesItsStandardReason) {
  // The service sends "X" as its reason, so the names expected here must come from the code alone.
  // A code without a standard name gets the placeholder.
  const std::pair<const char*, const char*> cases[] = {
      {"303 X", "suggestions endpoint returned 303 See Other"},
      {"422 X", "suggestions endpoint returned 422 Unprocessable Entity"},
      {"599 X", "suggestions endpoint returned 599 <unknown status code>"},
  };
  for (auto [status, text] : cases) {
    SCOPED_TRACE(status);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket is already listening, so the fetch can connect even if this thread has yet to
    // reach accept.
    auto served = std::async(std::launch::async, [fd, status] { return answer_with(fd, status); });
    auto found = fetch_suggestions("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "q", "", std::chrono::seconds(10));
    // Waiting for the service here also ensures that it is done with the listener before that is
    // closed.
    EXPECT_TRUE(served.get().starts_with("GET /complete/search?client=firefox&q=q "));
    close(fd);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), text);
  }
}

TEST(SearchSuggestions, TheServiceIsReachedOverHttpsOnlyButOnThisMachine) {
  // Refused before anything is sent (no service listens at these addresses).
  for (const char* base : {"http://suggest.example.test", "HTTP://10.0.0.1:8080", "http://127.0.0.1.example.test/",
                           "ftp://suggest.example.test", "http://user@127.0.0.1@example.test/"}) {
    SCOPED_TRACE(base);
    auto found = fetch_suggestions(base, "q", "", std::chrono::milliseconds(200));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), suggestions_https_text);
  }
}

}  // namespace
