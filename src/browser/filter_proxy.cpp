/*
 * Runs an HTTP proxy on the loopback interface that refuses hosts judged local and relays the
 * rest. One thread accepts clients, and each client gets a worker that reads the request head,
 * checks the host's addresses, connects to one of them and copies bytes both ways. The accept
 * thread alone changes workers_ while it runs, whereas open_sockets_ is shared and guarded by
 * mutex_. To stop, the destructor sets stopping_, writes to a wake pipe that the waits also poll,
 * and shuts down the open sockets.
 */
#include "browser/filter_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

#include "core/network_address.h"
#include "browser/proxy_request.h"

namespace {

constexpr const char* proxy_unreachable_text = "The browser proxy could not reach the site.";

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever". The upper cap keeps
// the conversion to int in range.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a vanished
// peer into an error instead of a SIGPIPE that would end the process. There is no deadline here; a
// stop ends a blocked send by shutting the socket down.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// The length includes the added newline: the 43 characters of proxy_unreachable_text give a
// Content-Length of 44.
void send_refusal(int fd, int status, const char* reason, std::string_view text) {
  std::string body = std::string(text) + "\n";
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                      "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
  (void)send_all(fd, reply);
}

// Waits until `fd` is ready for `events`, the deadline passes (0) or the proxy stops (-1).
int wait_ready(int fd, short events, int wake, Clock::time_point deadline) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    // The time left is worked out anew on each turn, so interrupting signals cannot stretch the
    // wait.
    int ready = ::poll(fds, 2, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // The wake pipe is tested before the result for `fd`, so a stop wins even when the socket is
    // ready too.
    if (ready < 0 || fds[1].revents) return -1;
    return ready == 0 ? 0 : 1;
  }
}

// `length` is set to the size of the family's own structure, which connect needs, not to that of
// the larger storage. The storage starts zeroed, so the IPv6 flow and scope fields stay 0.
sockaddr_storage socket_address(const IpAddress& address, uint16_t port, socklen_t& length) {
  sockaddr_storage storage{};
  if (auto* v4 = std::get_if<Ipv4Address>(&address)) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, v4->data(), 4);
    length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, std::get<Ipv6Address>(address).data(), 16);
    length = sizeof(sockaddr_in6);
  }
  return storage;
}

}  // namespace

// Descriptors go into the object as soon as they exist, so on an early return its destructor
// closes whatever was opened.
Result<std::unique_ptr<FilterProxy>> FilterProxy::start(FilterProxyOptions options) {
  std::unique_ptr<FilterProxy> proxy(new FilterProxy(std::move(options)));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("The browser proxy could not start.");
  proxy->wake_read_ = pipe_fds[0];
  proxy->wake_write_ = pipe_fds[1];
  proxy->listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets the system pick a free one; getsockname then reads back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (proxy->listener_ < 0 || ::bind(proxy->listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(proxy->listener_, 128) != 0 ||
      ::getsockname(proxy->listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return fail("The browser proxy could not listen on the loopback interface.");
  proxy->port_ = ntohs(address.sin_port);
  // Started last, when the pipe, the listener and the port are set. The raw pointer stays good
  // because moving the unique_ptr does not move the object, and the destructor joins this thread.
  proxy->acceptor_ = std::thread([raw = proxy.get()] { raw->accept_loop(); });
  return proxy;
}

// The order matters. With the accept thread joined, no worker can be added, so workers_ can be
// walked without a lock. Shutting the sockets down then frees workers blocked in recv or send, and
// the descriptors the threads poll are closed only after every thread has ended.
FilterProxy::~FilterProxy() {
  stopping_ = true;
  // This byte is never read, so the pipe stays readable and one write wakes all the waiting
  // threads.
  if (wake_write_ >= 0) (void)!::write(wake_write_, "x", 1);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard held(mutex_);
    for (int fd : open_sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined with the lock released, because each worker needs mutex_ in close_socket before it can
  // end.
  for (Worker& worker : workers_) worker.thread.join();
  if (listener_ >= 0) ::close(listener_);
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
}

std::string FilterProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FilterProxy::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents || stopping_) return;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Done before counting, so that connections already over do not use up the limit.
    reap_finished();
    // A client over the limit is closed without an answer.
    if (workers_.size() >= options_.max_connections) {
      ::close(client);
      continue;
    }
    // Registered before the worker starts: the worker's close_socket removes the entry, and adding
    // it afterwards could leave a closed number in the set.
    register_socket(client);
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, client, done] {
                          // The flag is set as the last step, after the socket is closed, so a
                          // join in reap_finished has only the thread's exit to wait for.
                          serve(client);
                          close_socket(client);
                          *done = true;
                        }),
                        done});
  }
}

void FilterProxy::reap_finished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (*it->done) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

// The destructor sets stopping_ before its sweep under the same lock, so a socket that arrives
// after the sweep is shut down here instead of being missed.
void FilterProxy::register_socket(int fd) {
  std::lock_guard held(mutex_);
  open_sockets_.insert(fd);
  if (stopping_) ::shutdown(fd, SHUT_RDWR);
}

// Erasing and closing share one lock. Otherwise the system could hand the number to a new
// descriptor while it was still listed, and the destructor would shut down the wrong one.
void FilterProxy::close_socket(int fd) {
  std::lock_guard held(mutex_);
  open_sockets_.erase(fd);
  ::close(fd);
}

namespace {

struct ProxyHead {
  std::string head;
  std::string rest;  // bytes read past the head
};

// Reads up to the blank line that ends a head; fails on EOF, the deadline, the size limit or a stop.
enum class HeadRead { ok, closed, too_large };
// The limit covers the head with its blank line, and one deadline covers all reads, so a slow
// sender gains no time by sending single bytes. If a read of 4096 bytes holds a head of 300, the
// other 3796 go to `rest`.
HeadRead read_head(int fd, int wake, Clock::time_point deadline, size_t limit, ProxyHead& out) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    // The whole buffer is searched each time, since the four end bytes may be split between two
    // reads.
    size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos && end + 4 <= limit) {
      out.head = buffer.substr(0, end + 4);
      out.rest = buffer.substr(end + 4);
      return HeadRead::ok;
    }
    if (buffer.size() >= limit) return HeadRead::too_large;
    if (wait_ready(fd, POLLIN, wake, deadline) <= 0) return HeadRead::closed;
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return HeadRead::closed;
    buffer.append(chunk, static_cast<size_t>(got));
  }
}

// Sends the complete heads at the front of `pending`: informational ones (100 Continue) as they are, the
// final one with "Connection: close"; what follows it goes on unchanged. Clears `awaiting` after the final
// head.
bool forward_answer_heads(int client, std::string& pending, bool& awaiting) {
  size_t end;
  // One read can hold several heads, such as a 100 and then a 200. An incomplete head stays in
  // `pending` until more bytes arrive.
  while (awaiting && (end = pending.find("\r\n\r\n")) != std::string::npos) {
    std::string head = pending.substr(0, end + 4);
    pending.erase(0, end + 4);
    int status = response_status(head);
    // Status 101 is treated as final, because what follows it is no longer an HTTP answer.
    if (status >= 100 && status < 200 && status != 101) {
      if (!send_all(client, head)) return false;
      continue;
    }
    auto closing = closing_response_head(head);
    // Bytes after the final head already belong to the body, so they are sent at once. A head that
    // cannot be rewritten ends the relay.
    if (!closing || !send_all(client, *closing) || !send_all(client, pending)) return false;
    pending.clear();
    awaiting = false;
  }
  return true;
}

}  // namespace

// Each early return leaves `client` to the worker's lambda, which closes it. The upstream socket
// is closed here, once the relay is over.
void FilterProxy::serve(int client) {
  const auto head_deadline = Clock::now() + options_.head_limit;
  ProxyHead incoming;
  switch (read_head(client, wake_read_, head_deadline, options_.max_head_bytes, incoming)) {
    case HeadRead::closed: return;
    case HeadRead::too_large: return send_refusal(client, 431, "Request Header Fields Too Large", proxy_header_size_text);
    case HeadRead::ok: break;
  }
  auto request = parse_proxy_request(incoming.head);
  if (!request) return send_refusal(client, 400, "Bad Request", request.error());
  auto addresses = checked_addresses(client, *request);
  if (!addresses) return;
  int upstream = connect_upstream(*addresses, request->port);
  if (upstream < 0) {
    // While stopping, a failed connection says nothing about the site, so no answer is sent.
    if (!stopping_) send_refusal(client, 502, "Bad Gateway", proxy_unreachable_text);
    return;
  }
  relay(client, upstream, *request, incoming.rest);
  close_socket(upstream);
}

// The host's text first (names such as "localhost" need no lookup), then every address it resolves to.
// None, with the refusal sent, when the host is refused or cannot be resolved in time.
std::optional<std::vector<IpAddress>> FilterProxy::checked_addresses(int client, const ProxyRequest& request) {
  if (is_local_network_host(request.host, options_.is_local)) {
    send_refusal(client, 403, "Forbidden", proxy_local_text);
    return std::nullopt;
  }
  std::vector<IpAddress> addresses;
  // An address written out needs no lookup, but it still goes through the loop below like a
  // resolved one.
  if (auto literal = parse_ip_literal(request.host)) {
    addresses.push_back(*literal);
  } else {
    HostLookup lookup = lookup_host_within(options_.resolve, request.host, request.port, options_.resolve_limit, &stopping_);
    // The proxy is shutting down, so the client gets no refusal.
    if (lookup.outcome == LookupOutcome::stopped) return std::nullopt;
    if (lookup.outcome == LookupOutcome::timed_out) {
      send_refusal(client, 504, "Gateway Timeout", proxy_timeout_text);
      return std::nullopt;
    }
    if (lookup.outcome == LookupOutcome::failed || !lookup.addresses || lookup.addresses->empty()) {
      send_refusal(client, 502, "Bad Gateway", proxy_unresolved_text);
      return std::nullopt;
    }
    addresses = std::move(*lookup.addresses);
  }
  // One local address is enough to refuse the host, even when the others are not local.
  for (const IpAddress& address : addresses) {
    if (options_.is_local(address)) {
      send_refusal(client, 403, "Forbidden", proxy_local_text);
      return std::nullopt;
    }
  }
  return addresses;
}

// Only the addresses checked before are connected to: a second lookup could answer differently. The
// connected socket, blocking again, or -1.
int FilterProxy::connect_upstream(const std::vector<IpAddress>& addresses, uint16_t port) {
  // All addresses share this deadline, so one that hangs until it passes leaves no time for those
  // after it.
  const auto connect_deadline = Clock::now() + options_.connect_limit;
  for (const IpAddress& address : addresses) {
    socklen_t length = 0;
    sockaddr_storage target = socket_address(address, port, length);
    // Non-blocking, so that the connection attempt can be waited for together with the deadline
    // and the wake pipe.
    int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    register_socket(fd);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), length) == 0;
    // The socket becomes writable when the attempt ends, whether it worked or failed; SO_ERROR
    // tells which.
    if (!connected && errno == EINPROGRESS && wait_ready(fd, POLLOUT, wake_read_, connect_deadline) > 0) {
      int error = 0;
      socklen_t size = sizeof error;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    // send_all and relay expect a blocking socket: with O_NONBLOCK left on, a full send buffer
    // would look like a broken connection. The caller takes over the socket and must pass it to
    // close_socket.
    if (connected) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    close_socket(fd);
    if (stopping_ || Clock::now() >= connect_deadline) break;
  }
  return -1;
}

// Sends the request on (or answers a tunnel's CONNECT) and relays both ways until either side ends.
void FilterProxy::relay(int client, int upstream, const ProxyRequest& request, std::string_view rest) {
  bool ready = request.connect ? send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")
                               : send_all(upstream, upstream_request_head(request));
  // Bytes read along with the request head go first, ahead of anything received later, or the body
  // or tunnel data would be out of order.
  if (ready) ready = send_all(upstream, rest);
  // A plain request's answer head is rewritten to close the connection after it; tunnels and upgrades
  // pass through untouched.
  bool awaiting_answer_head = !request.connect && !request.upgrade;
  std::string answer_head;
  bool client_open = true;
  char chunk[16384];
  while (ready && !stopping_) {
    // poll skips a negative descriptor. Without this, a client that has finished sending would be
    // reported as ready on every turn and the loop would spin.
    pollfd fds[3] = {{upstream, POLLIN, 0}, {client_open ? client : -1, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents) break;
    if (fds[1].revents) {
      ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      // The end of the client's data is passed on as a half-close, and the loop keeps running so
      // that the answer can still arrive.
      if (got <= 0) {
        client_open = false;
        ::shutdown(upstream, SHUT_WR);
      } else if (!send_all(upstream, std::string_view(chunk, static_cast<size_t>(got)))) {
        break;
      }
    }
    if (fds[0].revents) {
      ssize_t got = ::recv(upstream, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      // Once the upstream side ends, nothing more can reach the client, so the relay is over.
      if (got <= 0) break;
      std::string_view data(chunk, static_cast<size_t>(got));
      if (!awaiting_answer_head) {
        if (!send_all(client, data)) break;
        continue;
      }
      answer_head.append(data);
      // The size is tested after complete heads have been sent, so it limits only an unfinished
      // one; after the final head the buffer is empty.
      ready = forward_answer_heads(client, answer_head, awaiting_answer_head) &&
              answer_head.size() <= options_.max_head_bytes;
    }
  }
}

// The first call starts the proxy and later calls return the same one, with the lock keeping
// simultaneous first calls from starting two. A failed start is not remembered, so the next call
// tries again. The pointer stays owned here and must not be deleted.
Result<FilterProxy*> program_filter_proxy() {
  static std::mutex mutex;
  static std::unique_ptr<FilterProxy> proxy;
  std::lock_guard held(mutex);
  if (!proxy) proxy = TRY(FilterProxy::start());
  return proxy.get();
}
