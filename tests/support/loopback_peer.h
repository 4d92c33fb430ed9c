// Raw POSIX peers on 127.0.0.1 for socket-level tests. They use the system
// calls directly, not the project's socket layer, so a fault there cannot
// hide in the fixture. Every port is picked by the system (bind to port 0).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

// An owned file descriptor.
class RawFd {
 public:
  RawFd() = default;
  explicit RawFd(int fd) : fd_(fd) {}
  RawFd(RawFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RawFd &operator=(RawFd &&other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  RawFd(const RawFd &) = delete;
  RawFd &operator=(const RawFd &) = delete;
  ~RawFd() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

inline sockaddr_in LoopbackAddress(uint16_t port, const char *ip = "127.0.0.1") {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, ip, &address.sin_addr);
  return address;
}

inline uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  return ntohs(address.sin_port);
}

// A socket of Type bound to Ip at a port the system picks; *Port gets it.
inline RawFd BoundSocket(int type, uint16_t *port, const char *ip = "127.0.0.1") {
  RawFd fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
  const sockaddr_in address = LoopbackAddress(0, ip);
  if (!fd.valid() || bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address)) {
    throw std::runtime_error("cannot bind a loopback socket");
  }
  *port = LocalPort(fd.get());
  return fd;
}

inline RawFd TcpListener(uint16_t *port, int backlog = 16) {
  RawFd fd = BoundSocket(SOCK_STREAM, port);
  if (listen(fd.get(), backlog) != 0) throw std::runtime_error("cannot listen");
  return fd;
}

// Waits up to Limit for Events on Fd; true when they came.
inline bool PollFor(int fd, short events, std::chrono::milliseconds limit) {
  pollfd entry{fd, events, 0};
  return poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

// The next connection of Listener, or an invalid fd when none came in time.
inline RawFd AcceptWithin(int listener, std::chrono::milliseconds limit) {
  if (!PollFor(listener, POLLIN, limit)) return RawFd();
  return RawFd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

inline RawFd TcpConnectTo(uint16_t port) {
  RawFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = LoopbackAddress(port);
  if (!fd.valid() || connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address)) {
    throw std::runtime_error("cannot connect on loopback");
  }
  return fd;
}

// Sends all of Data; false once the peer has gone.
inline bool SendAll(int fd, const std::string &data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Sends Data to 127.0.0.1:Port as one datagram; false when it did not all go.
inline bool SendDatagram(int fd, uint16_t port, const std::string &data) {
  const sockaddr_in address = LoopbackAddress(port);
  return sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr *>(&address),
                sizeof address) == static_cast<ssize_t>(data.size());
}

// The next datagram on Fd; nullopt when none came within Limit.
inline std::optional<std::string> ReceiveDatagram(int fd, std::chrono::milliseconds limit) {
  if (!PollFor(fd, POLLIN, limit)) return std::nullopt;
  std::string datagram(65536, '\0');
  const ssize_t n = recv(fd, datagram.data(), datagram.size(), 0);
  if (n < 0) return std::nullopt;
  datagram.resize(static_cast<std::size_t>(n));
  return datagram;
}

// Bytes waiting to be read on Fd.
inline int BytesWaiting(int fd) {
  int count = 0;
  ioctl(fd, FIONREAD, &count);
  return count;
}

// Waits until at least Count bytes wait on Fd; false after Limit.
inline bool WaitForBytes(int fd, int count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (BytesWaiting(fd) < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Reads what arrives on Fd until Limit passes with nothing new or the peer
// closes; for checking what a client sent.
inline std::string ReadFor(int fd, std::chrono::milliseconds limit) {
  std::string data;
  char buffer[4096];
  while (PollFor(fd, POLLIN, limit)) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// A TCP server on 127.0.0.1 that takes one connection and runs Script on it
// in its own thread. The script gets the connection and a flag that turns
// true when the test is over. The connection stays open until the script
// closes it or the peer is destroyed.
class ScriptedTcpPeer {
 public:
  using Script = std::function<void(RawFd &connection, const std::atomic<bool> &done)>;

  explicit ScriptedTcpPeer(Script script) : listener_(TcpListener(&port_)) {
    thread_ = std::thread([this, script = std::move(script)] {
      RawFd connection = AcceptWithin(listener_.get(), std::chrono::seconds(30));
      if (!connection.valid()) return;
      script(connection, done_);
      while (!done_ && connection.valid()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  }
  ~ScriptedTcpPeer() {
    done_ = true;
    // Wakes an accept that is still waiting.
    shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  ScriptedTcpPeer(const ScriptedTcpPeer &) = delete;
  ScriptedTcpPeer &operator=(const ScriptedTcpPeer &) = delete;

  uint16_t port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }

 private:
  uint16_t port_ = 0;
  RawFd listener_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};
