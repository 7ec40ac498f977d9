/*
 * Tests how a project address is parsed and how events travel to a collector over real HTTP. The
 * second test runs a small server on a loopback socket in its own thread, points the reporter at
 * it, captures two failures and inspects the raw request text. The socket must be bound before the
 * reporter is set up, because the address it is given contains the port.
 */
#include "main/crash_reporter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

TEST(CrashReporter, ProjectAddressNamesTheStoreEndpoint) {
  auto endpoint = detail::parse_crash_report_dsn("https://0123456789abcdef0123456789abcdef@reports.example/42");
  ASSERT_TRUE(endpoint.has_value());
  EXPECT_EQ(endpoint->store_url, "https://reports.example/api/42/store/");
  EXPECT_EQ(endpoint->public_key, "0123456789abcdef0123456789abcdef");
  // In order: nothing at all, no key, a key that is too short, a scheme other than HTTP, and no
  // project number.
  for (const char* bad : {"", "https://reports.example/42", "https://short@reports.example/42",
                          "ftp://0123456789abcdef0123456789abcdef@h/1", "https://0123456789abcdef0123456789abcdef@h/"})
    EXPECT_FALSE(detail::parse_crash_report_dsn(bad).has_value()) << bad;
}

// A loopback collector receives what the filter lets through, and nothing it drops.
TEST(CrashReporter, SendsFilteredEventsToALoopbackCollector) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  // The port was left at zero, so the system picked a free one at bind; this reads back which one.
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  listen(server, 4);
  std::promise<std::string> received;
  std::thread collector([&] {
    // Just one connection is accepted, so the first event to be sent has to be the kept one.
    int client = accept(server, nullptr, nullptr);
    std::string request;
    char buffer[4096];
    // A request may arrive in several reads, so this collects until the closing braces of the JSON
    // body show up or the peer stops sending.
    while (request.find("}}") == std::string::npos) {
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!write(client, reply, sizeof reply - 1);
    close(client);
    received.set_value(request);
  });

  init_crash_reporter({.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:" +
                              std::to_string(ntohs(address.sin_port)) + "/7",
                       .release = "elvora@1.0.0",
                       .environment = "production",
                       .max_breadcrumbs = 100,
                       .before_send = [](Json event) -> std::optional<Json> {
                         if (event["exception"]["values"][0]["value"] == "dropped") return std::nullopt;
                         event["user"] = nullptr;
                         return event;
                       }});
  // The dropped event is captured first: if the filter let it through, it would take the single
  // connection and the checks below would fail.
  detail::capture_crash_failure("worker", "dropped");
  detail::capture_crash_failure("worker", "kept");
  flush_crash_reporter(std::chrono::seconds(10));
  auto request = received.get_future();
  ASSERT_EQ(request.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::string text = request.get();
  collector.join();
  close(server);
  EXPECT_NE(text.find("POST /api/7/store/"), std::string::npos);
  EXPECT_NE(text.find("X-Crash-Report-Auth: key=0123456789abcdef0123456789abcdef, client=elvora@1.0.0"), std::string::npos);
  EXPECT_NE(text.find("\"kept\""), std::string::npos);
  EXPECT_EQ(text.find("\"dropped\""), std::string::npos);
  EXPECT_NE(text.find("\"environment\":\"production\""), std::string::npos);
}
