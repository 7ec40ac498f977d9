/*
 * Listens on the loopback interface and accepts connections without sending anything, so a test
 * can hold a client waiting and then see whether it hangs up.
 */
#include "workbench/support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

SilentServer::SilentServer() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at zero, so the system picks a free one, and getsockname then reads it back
  // into the address.
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket_, 4) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("loopback server did not start");
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() { ::close(socket_); }

std::string SilentServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/r.git"; }

int SilentServer::accept_connection() { return ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC); }

bool SilentServer::closes_soon(int connection) {
  using namespace std::chrono_literals;
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    pollfd ready{connection, POLLIN, 0};
    char buffer[4096];
    // Data that arrives is dropped and the loop goes on; only end of stream or a read error counts
    // as closed.
    if (::poll(&ready, 1, 200) == 1 && ::read(connection, buffer, sizeof buffer) <= 0) return true;
  }
  return false;
}
