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
  ~SilentService() {
    for (int client : clients_) close(client);
    close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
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
  ASSERT_FALSE(second);
  EXPECT_NE(second.error(), suggestions_superseded_text);
  auto ended = first.get();  // ends at its own time limit, not because of the second
  ASSERT_FALSE(ended);
  EXPECT_NE(ended.error(), suggestions_superseded_text);
}

TEST(SearchSuggestions, ANewerFetchOfTheSameTileEndsTheOneInFlight) {
  SilentService service;
  auto first = std::async(std::launch::async, [&] {
    return fetch_suggestions(service.base(), "elv", "bw-1", std::chrono::seconds(30));
  });
  service.take_one();  // the first is waiting for its answer
  // Another tile's fetch leaves it alone; the same tile's next one ends it.
  auto other = fetch_suggestions(service.base(), "x", "bw-2", std::chrono::milliseconds(200));
  EXPECT_FALSE(other);
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  auto second = fetch_suggestions(service.base(), "elvo", "bw-1", std::chrono::milliseconds(200));
  auto ended = first.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), suggestions_superseded_text);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error(), suggestions_superseded_text);
}

}  // namespace
