// WebDriver automation of the real shell: the session takes over the main window's existing view and
// ends the program when it closes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.h"
#include "support/temp_dir.h"

namespace {

// Binds with port 0, which lets the kernel pick a free port, and reads the choice back with
// getsockname. The socket is closed again so that the driver can bind that port itself.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Whether a live process runs the probe under automation (WebDriver starts it, so it is not our child).
bool automated_probe_running() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    // cmdline separates the arguments with NUL bytes, so it is read whole and searched for each
    // part on its own. Entries of /proc that are not processes have no such file, give an empty
    // text and match nothing.
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(harness::probe_path()) != std::string::npos && line.find("--automation") != std::string::npos)
      return true;
  }
  return false;
}

struct HttpAnswer {
  int status = 0;
  Json body;
};

// One plain HTTP/1.1 exchange with the local WebDriver.
Result<HttpAnswer> http(int port, const std::string& method, const std::string& path, const Json& body = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return fail("connect failed");
  }
  // A null body sends no payload and a Content-Length of 0, as the GET and DELETE calls below do.
  std::string payload = body.is_null() ? "" : json_dump(body);
  // Connection: close makes the server end the connection after its answer. The reading loop below
  // depends on that, since it does not look at the length the answer declares.
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) +
                        "\r\n\r\n" + payload;
  ::send(fd, request.data(), request.size(), 0);
  std::string response;
  char chunk[4096];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) response.append(chunk, static_cast<size_t>(n));
  close(fd);
  size_t split = response.find("\r\n\r\n");
  // "HTTP/1.1 " takes 9 characters and the status the next 3, so 12 is the least that substr(9, 3)
  // needs to give a full code.
  if (response.size() < 12 || split == std::string::npos) return fail("no HTTP answer");
  HttpAnswer answer;
  answer.status = std::stoi(response.substr(9, 3));
  // An answer whose body is not JSON comes back as an error, whatever its status.
  answer.body = TRY(parse_json(response.substr(split + 4)));
  return answer;
}

TEST(AutomationTest, ASessionDrivesTheMainViewAndItsEndEndsTheProgram) {
  SKIP_WITHOUT_DISPLAY();
  if (system("command -v WebKitWebDriver > /dev/null") != 0) GTEST_SKIP() << "needs WebKitWebDriver";
  ScopedDataHome data_home;
  int port = free_port();
  harness::Child driver({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port)});
  // The driver may not be listening yet. A refused connection is only an error value here, so the
  // poll tries again until /status answers.
  ASSERT_TRUE(harness::spin_until([&] { return http(port, "GET", "/status").has_value(); }));

  // WebDriver starts the program from this path and these arguments; --automation is also what
  // automated_probe_running searches for.
  Json capabilities = {{"capabilities",
                        {{"alwaysMatch",
                          {{"webkitgtk:browserOptions", {{"binary", harness::probe_path()}, {"args", {"app", "--automation"}}}}}}}}};
  auto session = http(port, "POST", "/session", capabilities);
  ASSERT_TRUE(session.has_value()) << session.error();
  // http succeeds for any status with a JSON body, so a refused session shows up only here.
  ASSERT_EQ(session->status, 200) << json_dump(session->body);
  const Json& value = session->body["value"];
  EXPECT_EQ(value["capabilities"]["browserName"], "Elvora");
  EXPECT_EQ(value["capabilities"]["browserVersion"], "1");  // WebKit writes 1.0.0 without its zero parts
  // Every later command of the session is a path below this one.
  const std::string base = "/session/" + value["sessionId"].get<std::string>();

  auto url = http(port, "GET", base + "/url");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->body["value"], "elvora://localhost/");
  auto label = http(port, "POST", base + "/execute/sync",
                    {{"script", "return document.documentElement.dataset.elvoraLabel;"}, {"args", Json::array()}});
  ASSERT_TRUE(label.has_value());
  // The label comes from the page's root element, so "main" shows that the session drives the main
  // window's view and not a new one.
  EXPECT_EQ(label->body["value"], "main");
  // A view that only ran hidden could not answer this: the main view renders from the start.
  auto frame = http(port, "POST", base + "/execute/async",
                    {{"script", "requestAnimationFrame(() => arguments[0]('painted'));"}, {"args", Json::array()}});
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->body["value"], "painted");

  auto ended = http(port, "DELETE", base);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 200) << json_dump(ended->body);
  // The program may outlive the answer to DELETE for a moment, so its end is polled for and not
  // checked once.
  EXPECT_TRUE(harness::spin_until([] { return !automated_probe_running(); }));
}

}  // namespace
