/*
 * Implements the blocking TCP and UDP sockets and the host look-ups declared in socket.h, all on a
 * non-blocking descriptor. Each public operation first clears the error, builds addresses through
 * MakeAddress, ResolveIPv4 and, when a time limit is given, LookupWithin, creates the kernel
 * socket lazily, and does every wait through WaitFor's sliced poll(). Failures go through Fail,
 * which stores the number and its text together. The one shared state across sockets is
 * host_lookup, read by every look-up thread and replaceable by tests.
 */
#include "comm/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The longest single poll(): a stop flag is noticed at least this often.
constexpr int kPollSliceMs = 100;
// Largest UDP payload over IPv4 is 65507 bytes; one buffer holds any datagram.
constexpr std::size_t kMaxDatagram = 65536;
// Step by which a TCP piece grows while it drains what is waiting.
constexpr std::size_t kRecvStep = 64 * 1024;

// "80" -> 80. Only plain decimal digits up to 65535 count as a port.
bool ParsePort(const std::string &text, in_port_t *port) {
  // Five characters at most keeps value far below unsigned overflow; "99999" still parses and is
  // refused by the range check below. An empty text is refused, so "" never becomes port 0.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // "161" builds up as 1, 16, 161.
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  *port = htons(static_cast<uint16_t>(value));
  return true;
}

// Whether Text can be a DNS host name at all. Texts made of digits and points
// only are addresses or nothing ("300.1.1.1"), so they are not looked up.
bool CanBeHostName(const std::string &text) {
  // 253 characters is the longest DNS name, so anything longer is refused without a query.
  if (text.empty() || text.size() > 253) return false;
  bool has_letter = false;
  for (unsigned char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    // Any other character refuses the whole text: "a b" and "x:1" are not names.
    if (!letter && !(c >= '0' && c <= '9') && c != '.') return false;
    has_letter = has_letter || letter;
  }
  return has_letter;
}

// nullptr means the system's resolver. It is atomic because detached look-up threads read it while
// a test may replace it.
std::atomic<HostLookup> host_lookup{nullptr};

// The system's look-up of a host name's first IPv4 address; 0 or an error.
int SystemLookup(const std::string &host, in_addr *address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // With a socket type given, getaddrinfo lists each address once instead of once per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return kErrHostNotFound;
  }
  *address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return 0;
}

int LookupHostName(const std::string &host, in_addr *address) {
  // Loaded once, so a single call uses one resolver even if it is replaced meanwhile.
  const HostLookup lookup = host_lookup.load();
  return lookup != nullptr ? lookup(host, address) : SystemLookup(host, address);
}

// The look-up runs on a thread of its own, because the resolver cannot be
// interrupted: when the time is up the caller goes on, and the look-up left
// behind ends by itself and frees what it shares with the caller.
int LookupWithin(const std::string &host, in_addr *address, int timeout_ms, const std::atomic<bool> *stop) {
  // Owned jointly through shared_ptr by the caller and the thread, so whichever finishes last
  // frees it, even when the caller has already given up.
  struct Shared {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    int rc = kErrHostNotFound;
    in_addr address{};
  };
  auto shared = std::make_shared<Shared>();
  try {
    // Host is captured by value: the caller's string may be gone before the thread finishes.
    std::thread([shared, host] {
      in_addr found{};
      const int rc = LookupHostName(host, &found);
      // Written under the mutex the caller waits on, so rc, address and done are seen together.
      std::lock_guard lock(shared->mutex);
      shared->rc = rc;
      shared->address = found;
      shared->done = true;
      shared->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error &) {
    return kErrHostNotFound;  // no thread to look it up on
  }
  // The deadline starts after the thread is started, so thread creation is not counted.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock lock(shared->mutex);
  while (!shared->done) {
    // Checked at every wake-up, which comes at least every kPollSliceMs.
    if (stop != nullptr && stop->load()) return ECANCELED;
    const auto now = Clock::now();
    // Running out of time reads as a name that does not resolve, not as ETIMEDOUT.
    if (now >= deadline) return kErrHostNotFound;
    // Spurious wake-ups simply go round the loop and re-check done, stop and deadline.
    shared->done_cv.wait_for(
        lock, std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(kPollSliceMs)));
  }
  *address = shared->address;
  return shared->rc;
}

// Dotted IPv4 text or a host name -> its first IPv4 address; 0 or an error.
// TimeoutMs > 0 bounds the look-up of a host name; a look-up still running
// then fails as a name that does not resolve.
int ResolveIPv4(const std::string &host, in_addr *address, int timeout_ms = 0,
                const std::atomic<bool> *stop = nullptr) {
  // Dotted text is parsed directly, with neither resolver nor thread.
  if (inet_pton(AF_INET, host.c_str(), address) == 1) return 0;
  if (!CanBeHostName(host)) return kErrHostNotFound;
  // TimeoutMs 0 runs an unbounded look-up on the calling thread.
  if (timeout_ms > 0) return LookupWithin(host, address, timeout_ms, stop);
  return LookupHostName(host, address);
}

// Host and port texts -> a socket address; 0 or an error.
int MakeAddress(const std::string &host, const std::string &port, bool any_host, sockaddr_in *out,
                int timeout_ms = 0, const std::atomic<bool> *stop = nullptr) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  // The port is checked before the host, so a bad port never causes a look-up.
  if (!ParsePort(port, &out->sin_port)) return EINVAL;
  if (any_host && (host.empty() || host == "0.0.0.0")) {
    out->sin_addr.s_addr = htonl(INADDR_ANY);
    return 0;
  }
  return ResolveIPv4(host, &out->sin_addr, timeout_ms, stop);
}

std::string AddressText(const sockaddr_in &address) {
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

// strerror_r comes in two flavours; these overloads take either.
[[maybe_unused]] const char *ErrorResult(int rc, const char *buffer) {
  // The XSI form returns 0 and fills buffer; overload resolution picks this one or the next by
  // strerror_r's return type.
  return rc == 0 ? buffer : "Unknown error";
}
// The GNU form returns its own pointer, which need not point into buffer.
[[maybe_unused]] const char *ErrorResult(const char *text, const char *) { return text; }

}  // namespace

// ---------------------------------------------------------------- BlockSocket

BlockSocket::BlockSocket(int Type) : type_(Type) { remote_.sin_family = AF_INET; }

BlockSocket::~BlockSocket() { CloseSocket(); }

std::string BlockSocket::ErrorText(int code) {
  if (code == 0) return "";
  // kErrHostNotFound is no errno number, so strerror_r has no text for it.
  if (code == kErrHostNotFound) return kErrHostNotFoundText;
  char buffer[256] = {};
  return ErrorResult(strerror_r(code, buffer, sizeof buffer), buffer);
}

bool BlockSocket::Fail(int Code) {
  // Text is taken now, before later calls can change errno; returning false lets callers write
  // return Fail(errno).
  last_error_ = Code;
  last_error_text_ = ErrorText(Code);
  return false;
}

void BlockSocket::ClearError() {
  last_error_ = 0;
  last_error_text_.clear();
}

bool BlockSocket::CreateSocket() {
  // Idempotent, so option setters may run before Bind or Connect and share one socket.
  if (fd_ >= 0) return true;
  // Non-blocking because every wait is done by WaitFor's poll(); close-on-exec keeps it out of
  // child processes.
  fd_ = socket(AF_INET, type_ | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return Fail(errno);
  return true;
}

void BlockSocket::CloseSocket() {
  if (fd_ < 0) return;
  // close() is not retried on EINTR: on Linux the descriptor is gone anyway.
  close(fd_);
  fd_ = -1;
}

int BlockSocket::WaitFor(short Events, int Timeout) {
  // A negative Timeout only matters through the Timeout >= 0 checks below, which then never end
  // the wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(Timeout, 0));
  for (;;) {
    if (stop_flag_ != nullptr && stop_flag_->load()) {
      Fail(ECANCELED);
      return -1;
    }
    int slice = kPollSliceMs;
    if (Timeout >= 0) {
      // Rounded up so 0.4 ms left still polls 1 ms; a 250 ms limit polls in slices of 100, 100 and
      // 50.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      slice = static_cast<int>(std::clamp<long long>(left.count(), 0, kPollSliceMs));
    }
    pollfd entry{fd_, Events, 0};
    const int ready = poll(&entry, 1, slice);
    if (ready > 0) return 1;  // error and hang-up states too: the next call reports them
    // EINTR goes round again, re-checking stop flag and deadline.
    if (ready < 0 && errno != EINTR) {
      Fail(errno);
      return -1;
    }
    // With time left reaching 0 the slice is 0, poll returns at once and this returns 0.
    if (ready == 0 && Timeout >= 0 && Clock::now() >= deadline) return 0;
  }
}

bool BlockSocket::WaitReadableUntil(std::chrono::steady_clock::time_point Deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now());
  // A deadline already past becomes Timeout 0: one immediate poll, then 0.
  const int ready = WaitFor(POLLIN, static_cast<int>(std::max<long long>(left.count(), 0)));
  // Only a time-out is set here; a -1 from WaitFor already carries its error.
  if (ready == 0) Fail(ETIMEDOUT);
  return ready > 0;
}

bool BlockSocket::Bind(const std::string &IP, const std::string &Port) {
  ClearError();
  sockaddr_in address;
  // No time limit here: a host name is looked up by the system without bound.
  if (const int rc = MakeAddress(IP, Port, true, &address); rc != 0) return Fail(rc);
  if (!CreateSocket()) return false;
  if (bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    return Fail(errno);
  }
  return true;
}

bool BlockSocket::CanRead(int Timeout) {
  ClearError();
  if (fd_ < 0) return Fail(EBADF);
  // A time-out yields false while leaving LastError() at 0, since WaitFor sets no error for it.
  return WaitFor(POLLIN, Timeout) == 1;
}

bool BlockSocket::SetLinger(bool Enable, int Milliseconds) {
  ClearError();
  if (!CreateSocket()) return false;
  // Integer division: 1500 ms gives 1 s, 999 ms gives 0 s.
  linger value{Enable ? 1 : 0, std::max(Milliseconds, 0) / 1000};
  if (setsockopt(fd_, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) return Fail(errno);
  return true;
}

bool BlockSocket::SetReuseAddr(bool Enable) {
  ClearError();
  if (!CreateSocket()) return false;
  const int value = Enable ? 1 : 0;
  if (setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) != 0) return Fail(errno);
  return true;
}

bool BlockSocket::SetRecvBufferSize(int Bytes) {
  ClearError();
  if (!CreateSocket()) return false;
  // The forced form passes the system's rmem_max where we have the right to;
  // otherwise the plain form gives what the limit allows.
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &Bytes, sizeof Bytes) == 0) return true;
  // Without CAP_NET_ADMIN the forced form fails and this plain form is capped by the system limit.
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &Bytes, sizeof Bytes) != 0) return Fail(errno);
  return true;
}

int BlockSocket::GetRecvBufferSize() const {
  int value = 0;
  socklen_t length = sizeof value;
  if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &value, &length) != 0) return 0;
  // Linux reports double the requested size; halving returns the caller's units.
  return value / 2;
}

std::string BlockSocket::GetLocalSinIP() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    return "0.0.0.0";
  }
  return AddressText(address);
}

int BlockSocket::GetLocalSinPort() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

std::string BlockSocket::GetRemoteSinIP() const { return AddressText(remote_); }

int BlockSocket::GetRemoteSinPort() const { return ntohs(remote_.sin_port); }

// ------------------------------------------------------------- TcpBlockSocket

TcpBlockSocket::TcpBlockSocket() : BlockSocket(SOCK_STREAM) {}

bool TcpBlockSocket::Connect(const std::string &Host, const std::string &Port, int Timeout) {
  ClearError();
  // The look-up of a host name counts inside the connect's time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(Timeout, 0));
  sockaddr_in address;
  // The same Timeout bounds the look-up; 0 leaves it to the system.
  if (const int rc = MakeAddress(Host, Port, false, &address, Timeout, stop_flag_); rc != 0) return Fail(rc);
  if (!CreateSocket()) return false;
  // Recorded before the connect completes, so GetRemoteSinIP names the target even after a
  // failure.
  remote_ = address;
  if (connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) return true;
  // An interrupted connect goes on in the background, like one in progress.
  if (errno != EINPROGRESS && errno != EINTR) return Fail(errno);

  // -1 means no limit; with Timeout 3000 and a look-up of 1200 ms the wait is 1800 ms.
  int wait_ms = -1;
  if (Timeout > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    wait_ms = static_cast<int>(std::max<long long>(left.count(), 0));
  }
  const int ready = WaitFor(POLLOUT, wait_ms);
  if (ready <= 0) {
    // A half-made connection is of no further use; a time-out reads as 110.
    CloseSocket();
    // A -1 from WaitFor already set ECANCELED or poll's error.
    return ready == 0 ? Fail(ETIMEDOUT) : false;
  }
  // Writability only says the attempt ended; SO_ERROR tells whether it failed, for example with
  // 111.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Fail(errno);
  if (error != 0) return Fail(error);
  return true;
}

bool TcpBlockSocket::Listen(int Backlog) {
  ClearError();
  if (!CreateSocket()) return false;
  if (listen(fd_, Backlog) != 0) return Fail(errno);
  return true;
}

std::unique_ptr<TcpBlockSocket> TcpBlockSocket::Accept() {
  ClearError();
  if (fd_ < 0) {
    Fail(EBADF);
    return nullptr;
  }
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // The listener is non-blocking, so with nothing pending accept4 fails with EAGAIN and this
    // returns nullptr.
    const int fd = accept4(fd_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      auto accepted = std::make_unique<TcpBlockSocket>();
      // The new object now owns fd and closes it in its destructor.
      accepted->fd_ = fd;
      accepted->remote_ = peer;
      accepted->stop_flag_ = stop_flag_;
      return accepted;
    }
    if (errno == EINTR) continue;
    Fail(errno);
    return nullptr;
  }
}

bool TcpBlockSocket::SendString(const std::string &Data) {
  ClearError();
  if (fd_ < 0) return Fail(ENOTCONN);
  std::size_t sent = 0;
  while (sent < Data.size()) {
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE; a short send loops for the
    // rest.
    const ssize_t n = send(fd_, Data.data() + sent, Data.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
    // Each stall gets the full send_timeout_ anew, so the limit bounds one wait for room, not the
    // whole send.
    const int ready = WaitFor(POLLOUT, send_timeout_ > 0 ? send_timeout_ : -1);
    if (ready == 0) return Fail(ETIMEDOUT);
    if (ready < 0) return false;
  }
  return true;
}

std::string TcpBlockSocket::RecvPacket(int Timeout, std::size_t MaxBytes) {
  ClearError();
  if (fd_ < 0) {
    Fail(ENOTCONN);
    return {};
  }
  // MaxBytes 0 is raised to 1 so the read loop can run.
  MaxBytes = std::max<std::size_t>(MaxBytes, 1);
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(Timeout, 0));
  std::string piece;
  for (;;) {
    // Take everything that is already waiting.
    int end_error = 0;  // 0: drained; ECONNRESET: the peer has closed; else an error
    while (piece.size() < MaxBytes) {
      const std::size_t old_size = piece.size();
      // Grows by at most kRecvStep: with MaxBytes 100000 and 65536 held, by 34464.
      piece.resize(old_size + std::min(kRecvStep, MaxBytes - old_size));
      const ssize_t n = recv(fd_, piece.data() + old_size, piece.size() - old_size, 0);
      // Shrinks back to what arrived; a failed recv adds nothing.
      piece.resize(old_size + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      if (n > 0) continue;
      if (n == 0) {
        // An orderly close is reported as 104, as for a reset.
        end_error = ECONNRESET;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) end_error = errno;
      break;
    }
    // Data first: a close or an error right behind it is reported by the next call.
    if (!piece.empty()) return piece;
    if (end_error != 0) {
      Fail(end_error);
      return {};
    }
    // The deadline is fixed before the loop, so repeated wake-ups without data still end at
    // Timeout.
    if (!WaitReadableUntil(deadline)) return {};
  }
}

bool TcpBlockSocket::ShutdownWrite() {
  ClearError();
  if (fd_ < 0) return Fail(ENOTCONN);
  if (shutdown(fd_, SHUT_WR) != 0) return Fail(errno);
  return true;
}

// ------------------------------------------------------------- UdpBlockSocket

UdpBlockSocket::UdpBlockSocket() : BlockSocket(SOCK_DGRAM) {}

bool UdpBlockSocket::SetBroadcast(bool Enable) {
  ClearError();
  if (!CreateSocket()) return false;
  const int value = Enable ? 1 : 0;
  if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0) return Fail(errno);
  return true;
}

bool UdpBlockSocket::Connect(const std::string &Host, const std::string &Port) {
  ClearError();
  // Cleared first so a failed Connect leaves no earlier destination in use.
  has_destination_ = false;
  if (const int rc = MakeAddress(Host, Port, false, &destination_); rc != 0) return Fail(rc);
  // The socket exists after success, so RecvPacket works before the first send.
  if (!CreateSocket()) return false;
  has_destination_ = true;
  return true;
}

bool UdpBlockSocket::SendString(const std::string &Data) {
  ClearError();
  if (!has_destination_) return Fail(EDESTADDRREQ);
  if (!CreateSocket()) return false;
  for (;;) {
    const ssize_t n = sendto(fd_, Data.data(), Data.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr *>(&destination_), sizeof destination_);
    // A UDP send takes the whole datagram or fails, so any n >= 0 means it went out.
    if (n >= 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
    // No limit: only room, the stop flag or a poll failure ends this wait.
    const int ready = WaitFor(POLLOUT, -1);
    if (ready < 0) return false;
  }
}

std::string UdpBlockSocket::RecvPacket(int Timeout) {
  std::string datagram;
  RecvPacket(Timeout, datagram);
  return datagram;
}

void UdpBlockSocket::RecvPacket(int Timeout, std::string &Datagram) {
  ClearError();
  // Cleared first, so every failure hands back an empty datagram.
  Datagram.clear();
  if (fd_ < 0) {
    Fail(EBADF);
    return;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(Timeout, 0));
  // Made once at 65536 bytes, so no datagram is truncated.
  if (buffer_.empty()) buffer_.resize(kMaxDatagram);
  for (;;) {
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t n =
        recvfrom(fd_, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr *>(&sender), &length);
    if (n >= 0) {
      // Updated only on success, so after a failure the previous sender stays reported.
      remote_ = sender;
      Datagram.assign(buffer_.data(), static_cast<std::size_t>(n));
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      Fail(errno);
      return;
    }
    if (!WaitReadableUntil(deadline)) return;
  }
}

// ------------------------------------------------------------------ Look-ups

std::string LookupIPv4(const std::string &Host, int TimeoutMs, const std::atomic<bool> *Stop, int *Error) {
  in_addr address{};
  // At least 1 ms, so every call takes the bounded, thread-based look-up, even for 0 or negative
  // TimeoutMs.
  const int rc = ResolveIPv4(Host, &address, std::max(TimeoutMs, 1), Stop);
  if (Error != nullptr) *Error = rc;
  if (rc != 0) return "";
  sockaddr_in full{};
  full.sin_addr = address;
  return AddressText(full);
}

// Affects every look-up that loads host_lookup afterwards.
void SetHostLookupForTests(HostLookup Lookup) { host_lookup = Lookup; }

std::string LocalHostName() {
  char name[256] = {};
  // Size minus one on a zeroed buffer keeps a terminating zero even when the name is cut.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::vector<std::string> ResolveNameList(const std::string &Name) {
  in6_addr numeric;
  // in6_addr has room for either family; numeric text is returned as given, without the resolver.
  if (inet_pton(AF_INET, Name.c_str(), &numeric) == 1 || inet_pton(AF_INET6, Name.c_str(), &numeric) == 1) {
    return {Name};
  }
  if (!CanBeHostName(Name)) return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo *found = nullptr;
  // A failed look-up gives an empty list.
  if (getaddrinfo(Name.c_str(), nullptr, &hints, &found) != 0) return {};
  std::vector<std::string> addresses;
  for (const addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void *raw = nullptr;
    if (entry->ai_family == AF_INET) {
      raw = &reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr;
    } else if (entry->ai_family == AF_INET6) {
      raw = &reinterpret_cast<const sockaddr_in6 *>(entry->ai_addr)->sin6_addr;
    }
    // Entries of other families are skipped.
    if (raw != nullptr && inet_ntop(entry->ai_family, raw, text, sizeof text) != nullptr) {
      addresses.emplace_back(text);
    }
  }
  freeaddrinfo(found);
  return addresses;
}
