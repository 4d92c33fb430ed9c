// Blocking TCP and UDP sockets over POSIX, IPv4 only.
//
// Every operation reports through LastError() and GetErrorDescEx() instead of
// throwing: the error is the errno number and its strerror text, taken when
// the failure happened. An operation that succeeds leaves LastError() at 0.
// The numbers callers rely on:
//   110 ETIMEDOUT     a receive (or a connect with a time-out) got nothing in time
//   104 ECONNRESET    the peer closed the connection (orderly close or reset)
//   111 ECONNREFUSED  nothing listens at the port
//    13 EACCES        binding a port below 1024 without the right to
//    98 EADDRINUSE    binding a port that is taken
//   125 ECANCELED     the stop flag was set while waiting (see SetStopFlag)
//    22 EINVAL        a port text that is not a decimal number 0..65535
//   kErrHostNotFound  a host name that does not resolve (see below)
//
// The file descriptor is kept non-blocking; every wait is a poll(), cut into
// slices of at most 100 ms so that a stop flag is noticed. EINTR is retried,
// and sends never raise SIGPIPE.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// A host name that does not resolve, an empty host, or a text that cannot be
// a host name at all ("300.1.1.1", "a b"). Such texts are refused without
// asking the resolver, so they never cause a name-server query.
constexpr int kErrHostNotFound = 11001;
constexpr const char *kErrHostNotFoundText = "Host not found";

// The largest piece one TCP receive hands back; what is still waiting comes
// with the next receive.
constexpr std::size_t kMaxRecvPiece = 1024 * 1024;

class BlockSocket {
 public:
  virtual ~BlockSocket();
  BlockSocket(const BlockSocket &) = delete;
  BlockSocket &operator=(const BlockSocket &) = delete;

  int LastError() const { return last_error_; }
  // The text of LastError(), as it was when the error happened; empty at 0.
  std::string GetErrorDescEx() const { return last_error_text_; }
  // The text for any error number of this layer.
  static std::string ErrorText(int code);

  // While *Flag is true every wait gives up with ECANCELED; it is looked at
  // at least every 100 ms. Workers pass their terminate flag so that the
  // program can end them quickly. nullptr (the default) means never.
  void SetStopFlag(const std::atomic<bool> *Flag) { stop_flag_ = Flag; }

  // Creates the kernel socket when there is none yet.
  bool CreateSocket();
  // Binds to a local IPv4 address ("0.0.0.0" or empty: all) and a port
  // ("0": one the system picks). Creates the socket first when needed.
  bool Bind(const std::string &IP, const std::string &Port);
  // True when data (or a pending connection, or the peer's close) is waiting,
  // within Timeout ms. A time-out gives false with LastError() 0.
  bool CanRead(int Timeout);
  void CloseSocket();
  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }

  // SO_LINGER; the kernel takes whole seconds, so Milliseconds is cut down to
  // them (100 ms gives linger on with time 0, which resets on close).
  bool SetLinger(bool Enable, int Milliseconds);
  bool SetReuseAddr(bool Enable);
  // Asks for a receive buffer of Bytes; the system may give less.
  bool SetRecvBufferSize(int Bytes);
  // The receive buffer the system granted, in the units SetRecvBufferSize
  // asks in (Linux reports twice that, with its bookkeeping); 0 on failure.
  int GetRecvBufferSize() const;

  std::string GetLocalSinIP() const;
  int GetLocalSinPort() const;
  // TCP: the connected peer. UDP: the sender of the last datagram received.
  std::string GetRemoteSinIP() const;
  int GetRemoteSinPort() const;

 protected:
  explicit BlockSocket(int Type);
  bool Fail(int Code);
  void ClearError();
  // Waits for Events on the socket: 1 ready, 0 time-out (Timeout < 0: no
  // limit), -1 failure or stop, with the error set.
  int WaitFor(short Events, int Timeout);
  // Waits for data until Deadline: false with the error set, 110 on time-out.
  bool WaitReadableUntil(std::chrono::steady_clock::time_point Deadline);

  int type_;
  int fd_ = -1;
  int last_error_ = 0;
  std::string last_error_text_;
  const std::atomic<bool> *stop_flag_ = nullptr;
  sockaddr_in remote_{};
};

class TcpBlockSocket : public BlockSocket {
 public:
  TcpBlockSocket();

  // Resolves Host and connects to it. Timeout in ms limits the look-up and
  // the connect together (a look-up still running then fails with
  // kErrHostNotFound); 0 leaves both to the system's own time-outs. A connect that
  // runs out of time fails with 110 and closes the socket.
  bool Connect(const std::string &Host, const std::string &Port, int Timeout = 0);
  bool Listen(int Backlog = SOMAXCONN);
  // The next pending connection, or nullptr with this socket's error set.
  // The new socket shares this socket's stop flag.
  std::unique_ptr<TcpBlockSocket> Accept();

  // Sends all of Data. Waits for room at most SetSendTimeout's ms (0: no limit).
  bool SendString(const std::string &Data);
  void SetSendTimeout(int Milliseconds) { send_timeout_ = Milliseconds; }
  // Everything already waiting, at once, as one piece (up to MaxBytes);
  // otherwise waits up to Timeout ms for data. Empty on failure: 110 when
  // nothing came in time, 104 when the peer has closed the connection.
  std::string RecvPacket(int Timeout, std::size_t MaxBytes = kMaxRecvPiece);
  // Stops sending: the peer reads an end of data, while receiving goes on.
  bool ShutdownWrite();

 private:
  int send_timeout_ = 0;
};

class UdpBlockSocket : public BlockSocket {
 public:
  UdpBlockSocket();

  bool SetBroadcast(bool Enable);
  // Records Host:Port as the destination of later sends; the kernel socket is
  // never connected, so datagrams from any sender are still received. Starts
  // from a cleared error, so LastError() afterwards reflects this step only.
  bool Connect(const std::string &Host, const std::string &Port);
  // Sends Data as one datagram to the recorded destination.
  bool SendString(const std::string &Data);
  // One datagram, waiting up to Timeout ms; 110 when none came in time. An
  // empty datagram is taken off the socket and returned as an empty text
  // with LastError() 0.
  std::string RecvPacket(int Timeout);
  // The same into Datagram, whose storage is kept from call to call: for
  // receivers that take datagrams as fast as they come.
  void RecvPacket(int Timeout, std::string &Datagram);

 private:
  sockaddr_in destination_{};
  bool has_destination_ = false;
  std::vector<char> buffer_;  // room for the largest datagram, made at the first receive
};

// The local host's name.
std::string LocalHostName();
// The first IPv4 address of Host (a dotted address or a host name) as dotted
// text, looked up within TimeoutMs; a look-up still running then fails with
// kErrHostNotFound, and a stop through Stop with ECANCELED. Empty on failure,
// with *Error (when given) set; *Error is 0 on success.
std::string LookupIPv4(const std::string &Host, int TimeoutMs, const std::atomic<bool> *Stop = nullptr,
                       int *Error = nullptr);

// Tests only: replaces the system's look-up of host names (not of dotted
// addresses), for a resolver that hangs. nullptr restores the system's.
using HostLookup = int (*)(const std::string &Host, in_addr *Address);
void SetHostLookupForTests(HostLookup Lookup);

// Every address Name resolves to, IPv4 and IPv6, as text, in the resolver's
// order; empty when it resolves to nothing.
std::vector<std::string> ResolveNameList(const std::string &Name);
