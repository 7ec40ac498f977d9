#pragma once
// A proxy on the loopback interface for the network sessions of tiles without local access. Every
// connection of such a session comes through it (CONNECT for https and wss, absolute-form requests for
// http and ws); it resolves the host itself, refuses a host with any local or private address and connects
// only to an address it checked, so a name that points at this machine or its network, or changes its
// answer between two lookups, reaches nothing local. One client connection serves one host.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "browser/navigation_policy.h"
#include "browser/proxy_request.h"
#include "core/result.h"

inline constexpr const char* proxy_local_text = nav_local_text;
inline constexpr const char* proxy_unresolved_text = nav_unresolved_text;
inline constexpr const char* proxy_timeout_text = nav_timeout_text;
inline constexpr const char* proxy_header_size_text = "The browser proxy refused a request head that is too large.";

struct FilterProxyOptions {
  HostResolver resolve = resolve_with_system;
  AddressClassifier is_local = is_local_or_private;
  std::chrono::milliseconds resolve_limit{10000};
  std::chrono::milliseconds connect_limit{15000};
  std::chrono::milliseconds head_limit{30000};  // for the client's request head and the site's answer head
  std::size_t max_head_bytes = 64 * 1024;
  std::size_t max_connections = 512;
};

class FilterProxy {
 public:
  // Listens on 127.0.0.1 at a port the system chooses.
  [[nodiscard]] static Result<std::unique_ptr<FilterProxy>> start(FilterProxyOptions options = {});
  // Stops accepting, ends every open relay and waits for their threads.
  ~FilterProxy();
  FilterProxy(const FilterProxy&) = delete;
  FilterProxy& operator=(const FilterProxy&) = delete;

  [[nodiscard]] uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>", the form the engine's proxy settings take.
  [[nodiscard]] std::string url() const;

 private:
  explicit FilterProxy(FilterProxyOptions options) : options_(std::move(options)) {}
  void accept_loop();
  // One client connection, in steps: its request head, the checked addresses of its host, a connection
  // to one of them, then the relay.
  void serve(int client);
  [[nodiscard]] std::optional<std::vector<IpAddress>> checked_addresses(int client, const ProxyRequest& request);
  [[nodiscard]] int connect_upstream(const std::vector<IpAddress>& addresses, uint16_t port);
  void relay(int client, int upstream, const ProxyRequest& request, std::string_view rest);
  void register_socket(int fd);
  void close_socket(int fd);
  void reap_finished();

  FilterProxyOptions options_;
  int listener_ = -1;
  int wake_read_ = -1, wake_write_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::set<int> open_sockets_;  // shut down on stop, so blocked reads and writes return
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers_;
};

// The proxy of this program run, started on first use. Fails with a text when it cannot listen.
[[nodiscard]] Result<FilterProxy*> program_filter_proxy();
