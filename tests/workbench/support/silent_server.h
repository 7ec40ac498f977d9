#pragma once
// A loopback HTTP address whose server takes connections and never answers: a push to it waits.
#include <string>

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  // "http://127.0.0.1:<port>/r.git".
  [[nodiscard]] std::string url() const;
  // Waits for the next connection; -1 on failure. The caller closes it.
  [[nodiscard]] int accept_connection();
  // Whether the peer of `connection` closes it within five seconds; what it sends is read away.
  [[nodiscard]] static bool closes_soon(int connection);

 private:
  int socket_ = -1;
  int port_ = 0;
};
