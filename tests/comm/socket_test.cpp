#include "comm/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_peer.h"

namespace {

using namespace std::chrono_literals;

// A client socket connected to a raw server connection on loopback.
struct ConnectedPair {
  uint16_t port = 0;
  RawFd listener = TcpListener(&port);
  TcpBlockSocket client;
  RawFd server;

  ConnectedPair() {
    // Room for everything a test sends before the client reads.
    client.SetRecvBufferSize(1024 * 1024);
    client.Connect("127.0.0.1", std::to_string(port));
    server = AcceptWithin(listener.get(), 30s);
  }
};

// Sets Flag after Delay from another thread, for the stop tests.
class DelayedStop {
 public:
  explicit DelayedStop(std::chrono::milliseconds delay)
      : thread_([this, delay] {
          std::this_thread::sleep_for(delay);
          flag_ = true;
        }) {}
  ~DelayedStop() { thread_.join(); }
  const std::atomic<bool> *flag() const { return &flag_; }

 private:
  std::atomic<bool> flag_{false};
  std::thread thread_;
};

TEST(SocketTest, ConnectToAPortWithoutListenerIsRefused) {
  uint16_t port = 0;
  // Bound but not listening: the port stays ours and every connect is refused.
  RawFd holder = BoundSocket(SOCK_STREAM, &port);
  TcpBlockSocket socket;
  EXPECT_FALSE(socket.Connect("127.0.0.1", std::to_string(port)));
  EXPECT_EQ(socket.LastError(), 111);
  EXPECT_EQ(socket.GetErrorDescEx(), "Connection refused");
}

TEST(SocketTest, ConnectAcceptAndExchange) {
  uint16_t port = 0;
  TcpBlockSocket listener;
  ASSERT_TRUE(listener.Bind("127.0.0.1", "0"));
  ASSERT_TRUE(listener.Listen());
  port = static_cast<uint16_t>(listener.GetLocalSinPort());
  ASSERT_NE(port, 0);

  TcpBlockSocket client;
  ASSERT_TRUE(client.Connect("localhost", std::to_string(port), 5000)) << client.GetErrorDescEx();
  EXPECT_EQ(client.LastError(), 0);
  EXPECT_EQ(client.GetRemoteSinIP(), "127.0.0.1");
  EXPECT_EQ(client.GetRemoteSinPort(), port);

  ASSERT_TRUE(listener.CanRead(10000));
  std::unique_ptr<TcpBlockSocket> served = listener.Accept();
  ASSERT_NE(served, nullptr);
  EXPECT_EQ(served->GetRemoteSinIP(), "127.0.0.1");
  EXPECT_EQ(served->GetRemoteSinPort(), client.GetLocalSinPort());

  const std::string request("req\0uest", 8);
  ASSERT_TRUE(client.SendString(request));
  EXPECT_EQ(served->RecvPacket(10000), request);
  ASSERT_TRUE(served->SendString("answer"));
  EXPECT_EQ(client.RecvPacket(10000), "answer");
}

TEST(SocketTest, ReceiveTimesOutWith110) {
  ConnectedPair pair;
  ASSERT_TRUE(pair.server.valid());
  EXPECT_EQ(pair.client.RecvPacket(50), "");
  EXPECT_EQ(pair.client.LastError(), 110);
  EXPECT_EQ(pair.client.GetErrorDescEx(), "Connection timed out");
  // A time-out is no lasting state: data that comes later is read.
  ASSERT_TRUE(SendAll(pair.server.get(), "late"));
  EXPECT_EQ(pair.client.RecvPacket(10000), "late");
  EXPECT_EQ(pair.client.LastError(), 0);
}

TEST(SocketTest, PeerCloseGivesDataFirstThen104) {
  ConnectedPair pair;
  ASSERT_TRUE(pair.server.valid());
  ASSERT_TRUE(SendAll(pair.server.get(), "last words"));
  pair.server.Close();
  // The close is already known when the data is read; the data still comes first.
  EXPECT_EQ(pair.client.RecvPacket(10000), "last words");
  EXPECT_EQ(pair.client.LastError(), 0);
  EXPECT_EQ(pair.client.RecvPacket(10000), "");
  EXPECT_EQ(pair.client.LastError(), 104);
  EXPECT_EQ(pair.client.GetErrorDescEx(), "Connection reset by peer");
  // And it stays that way.
  EXPECT_EQ(pair.client.RecvPacket(10000), "");
  EXPECT_EQ(pair.client.LastError(), 104);
}

TEST(SocketTest, ReceiveReturnsEverythingWaitingAsOnePiece) {
  ConnectedPair pair;
  ASSERT_TRUE(pair.server.valid());
  std::string expected;
  for (int i = 0; i < 5; ++i) {
    const std::string part = "part " + std::to_string(i) + ";";
    ASSERT_TRUE(SendAll(pair.server.get(), part));
    expected += part;
  }
  // Larger than one read step of the layer, too.
  const std::string bulk(80 * 1024, 'x');
  ASSERT_TRUE(SendAll(pair.server.get(), bulk));
  expected += bulk;
  ASSERT_TRUE(WaitForBytes(pair.client.Handle(), static_cast<int>(expected.size())));
  EXPECT_EQ(pair.client.RecvPacket(10000), expected);

  // MaxBytes cuts a piece; the rest comes with the next receive.
  ASSERT_TRUE(SendAll(pair.server.get(), "0123456789"));
  ASSERT_TRUE(WaitForBytes(pair.client.Handle(), 10));
  EXPECT_EQ(pair.client.RecvPacket(10000, 4), "0123");
  EXPECT_EQ(pair.client.RecvPacket(10000), "456789");
}

TEST(SocketTest, SendToAClosedPeerFailsWithoutSigpipe) {
  ConnectedPair pair;
  ASSERT_TRUE(pair.server.valid());
  pair.server.Close();
  // The first send may still be taken by the kernel; the reset that answers
  // it makes a later one fail. A SIGPIPE would end the test program here.
  bool failed = false;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!failed && std::chrono::steady_clock::now() < until) {
    failed = !pair.client.SendString(std::string(1024, 'a'));
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(failed);
  EXPECT_TRUE(pair.client.LastError() == EPIPE || pair.client.LastError() == ECONNRESET)
      << pair.client.LastError();
  EXPECT_FALSE(pair.client.GetErrorDescEx().empty());
}

TEST(SocketTest, BindToAPortInUseGives98) {
  uint16_t tcp_port = 0;
  RawFd tcp_holder = TcpListener(&tcp_port);
  TcpBlockSocket tcp;
  EXPECT_FALSE(tcp.Bind("0.0.0.0", std::to_string(tcp_port)));
  EXPECT_EQ(tcp.LastError(), 98);
  EXPECT_EQ(tcp.GetErrorDescEx(), "Address already in use");

  uint16_t udp_port = 0;
  RawFd udp_holder = BoundSocket(SOCK_DGRAM, &udp_port);
  UdpBlockSocket udp;
  EXPECT_FALSE(udp.Bind("127.0.0.1", std::to_string(udp_port)));
  EXPECT_EQ(udp.LastError(), 98);
}

TEST(SocketTest, BindToAPrivilegedPortWithoutRightGives13) {
  if (geteuid() != 0) {
    TcpBlockSocket socket;
    EXPECT_FALSE(socket.Bind("127.0.0.1", "80"));
    EXPECT_EQ(socket.LastError(), 13);
    EXPECT_EQ(socket.GetErrorDescEx(), "Permission denied");
    return;
  }
  // As root, try it from a child that has given up root.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    TcpBlockSocket tcp;
    UdpBlockSocket udp;
    const bool ok = !tcp.Bind("0.0.0.0", "80") && tcp.LastError() == 13 &&
                    tcp.GetErrorDescEx() == "Permission denied" && !udp.Bind("0.0.0.0", "162") &&
                    udp.LastError() == 13;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop to user 65534 here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SocketTest, BadHostsAndPortsFailWithoutALookup) {
  struct Case {
    const char *host;
    const char *port;
    int error;
  };
  const std::vector<Case> cases = {
      {"300.1.1.1", "80", kErrHostNotFound},  // digits and points only: no name to look up
      {"1.2.3", "80", kErrHostNotFound},     {"", "80", kErrHostNotFound},
      {"bad host", "80", kErrHostNotFound},  {"127.0.0.1", "", EINVAL},
      {"127.0.0.1", "http", EINVAL},         {"127.0.0.1", "65536", EINVAL},
      {"127.0.0.1", "-1", EINVAL},           {"127.0.0.1", "80801", EINVAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.host) + " : " + c.port);
    TcpBlockSocket tcp;
    EXPECT_FALSE(tcp.Connect(c.host, c.port, 1000));
    EXPECT_EQ(tcp.LastError(), c.error);
    UdpBlockSocket udp;
    EXPECT_FALSE(udp.Connect(c.host, c.port));
    EXPECT_EQ(udp.LastError(), c.error);
    EXPECT_FALSE(udp.SendString("x"));
  }
  TcpBlockSocket socket;
  socket.Connect("300.1.1.1", "80");
  EXPECT_EQ(socket.GetErrorDescEx(), "Host not found");
}

TEST(SocketTest, ConnectTimeOutGives110) {
  // With a listen queue of one that is already full, the next handshake is
  // left unanswered, so the connect can only run out of time.
  uint16_t port = 0;
  RawFd listener = TcpListener(&port, 0);
  RawFd first = TcpConnectTo(port);
  std::vector<RawFd> fillers;
  for (int i = 0; i < 2; ++i) {
    RawFd filler(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const sockaddr_in address = LoopbackAddress(port);
    connect(filler.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address);
    fillers.push_back(std::move(filler));
  }
  TcpBlockSocket socket;
  EXPECT_FALSE(socket.Connect("127.0.0.1", std::to_string(port), 300));
  EXPECT_EQ(socket.LastError(), 110);
  EXPECT_FALSE(socket.IsOpen());

  // The same wait gives up at once when the stop flag is set.
  DelayedStop stop(100ms);
  TcpBlockSocket stopped;
  stopped.SetStopFlag(stop.flag());
  EXPECT_FALSE(stopped.Connect("127.0.0.1", std::to_string(port), 0));
  EXPECT_EQ(stopped.LastError(), ECANCELED);
}

TEST(SocketTest, StopFlagEndsEveryWait) {
  // Each wait is a minute long; only the flag can end it before the test's
  // own time limit.
  {
    ConnectedPair pair;
    DelayedStop stop(100ms);
    pair.client.SetStopFlag(stop.flag());
    EXPECT_EQ(pair.client.RecvPacket(60000), "");
    EXPECT_EQ(pair.client.LastError(), ECANCELED);
    EXPECT_EQ(pair.client.GetErrorDescEx(), "Operation canceled");
  }
  {
    TcpBlockSocket listener;
    ASSERT_TRUE(listener.Bind("127.0.0.1", "0"));
    ASSERT_TRUE(listener.Listen());
    DelayedStop stop(100ms);
    listener.SetStopFlag(stop.flag());
    EXPECT_FALSE(listener.CanRead(60000));
    EXPECT_EQ(listener.LastError(), ECANCELED);
  }
  {
    UdpBlockSocket udp;
    ASSERT_TRUE(udp.Bind("127.0.0.1", "0"));
    DelayedStop stop(100ms);
    udp.SetStopFlag(stop.flag());
    EXPECT_EQ(udp.RecvPacket(60000), "");
    EXPECT_EQ(udp.LastError(), ECANCELED);
  }
}

TEST(SocketTest, CanReadTimeOutIsNoError) {
  TcpBlockSocket listener;
  ASSERT_TRUE(listener.Bind("127.0.0.1", "0"));
  ASSERT_TRUE(listener.Listen());
  EXPECT_FALSE(listener.CanRead(20));
  EXPECT_EQ(listener.LastError(), 0);
}

TEST(SocketTest, UdpConnectOnlyRecordsTheDestination) {
  uint16_t target_port = 0;
  RawFd target = BoundSocket(SOCK_DGRAM, &target_port);
  uint16_t stranger_port = 0;
  RawFd stranger = BoundSocket(SOCK_DGRAM, &stranger_port);

  UdpBlockSocket udp;
  ASSERT_TRUE(udp.Bind("127.0.0.1", "0"));
  ASSERT_TRUE(udp.Connect("127.0.0.1", std::to_string(target_port)));
  ASSERT_TRUE(udp.SendString("hello"));
  char buffer[64];
  ASSERT_TRUE(PollFor(target.get(), POLLIN, 30s));
  EXPECT_EQ(recv(target.get(), buffer, sizeof buffer, 0), 5);

  // The kernel socket is not connected: a datagram from anyone is taken, and
  // its sender becomes the remote address.
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  EXPECT_NE(getpeername(udp.Handle(), reinterpret_cast<sockaddr *>(&peer), &length), 0);
  const sockaddr_in to = LoopbackAddress(static_cast<uint16_t>(udp.GetLocalSinPort()));
  ASSERT_EQ(
      sendto(stranger.get(), "from elsewhere", 14, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to),
      14);
  EXPECT_EQ(udp.RecvPacket(10000), "from elsewhere");
  EXPECT_EQ(udp.GetRemoteSinIP(), "127.0.0.1");
  EXPECT_EQ(udp.GetRemoteSinPort(), stranger_port);

  // Sends still go to the recorded destination.
  ASSERT_TRUE(udp.SendString("again"));
  ASSERT_TRUE(PollFor(target.get(), POLLIN, 30s));
  EXPECT_EQ(recv(target.get(), buffer, sizeof buffer, 0), 5);
}

TEST(SocketTest, UdpReceivesOneDatagramPerCallAndEmptyOnes) {
  UdpBlockSocket udp;
  ASSERT_TRUE(udp.Bind("127.0.0.1", "0"));
  uint16_t sender_port = 0;
  RawFd sender = BoundSocket(SOCK_DGRAM, &sender_port);
  const sockaddr_in to = LoopbackAddress(static_cast<uint16_t>(udp.GetLocalSinPort()));
  auto send_datagram = [&](const std::string &data) {
    ASSERT_EQ(
        sendto(sender.get(), data.data(), data.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to),
        static_cast<ssize_t>(data.size()));
  };
  send_datagram("first");
  send_datagram("");
  send_datagram(std::string("with\0nul", 8));
  send_datagram(std::string(60000, 'z'));

  EXPECT_EQ(udp.RecvPacket(10000), "first");
  EXPECT_EQ(udp.RecvPacket(10000), "");
  EXPECT_EQ(udp.LastError(), 0);  // an empty datagram is no error
  EXPECT_EQ(udp.RecvPacket(10000), std::string("with\0nul", 8));
  EXPECT_EQ(udp.RecvPacket(10000), std::string(60000, 'z'));
  EXPECT_EQ(udp.RecvPacket(20), "");
  EXPECT_EQ(udp.LastError(), 110);
}

TEST(SocketTest, OptionsReachTheKernel) {
  TcpBlockSocket tcp;
  ASSERT_TRUE(tcp.SetLinger(true, 100));
  linger value{};
  socklen_t length = sizeof value;
  ASSERT_EQ(getsockopt(tcp.Handle(), SOL_SOCKET, SO_LINGER, &value, &length), 0);
  EXPECT_EQ(value.l_onoff, 1);
  EXPECT_EQ(value.l_linger, 0);  // whole seconds: 100 ms is 0

  UdpBlockSocket udp;
  ASSERT_TRUE(udp.SetBroadcast(true));
  int flag = 0;
  length = sizeof flag;
  ASSERT_EQ(getsockopt(udp.Handle(), SOL_SOCKET, SO_BROADCAST, &flag, &length), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_TRUE(udp.SetReuseAddr(true));
  ASSERT_EQ(getsockopt(udp.Handle(), SOL_SOCKET, SO_REUSEADDR, &flag, &length), 0);
  EXPECT_EQ(flag, 1);
}

TEST(SocketTest, ResolveNameList) {
  EXPECT_EQ(ResolveNameList("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(ResolveNameList("::1"), std::vector<std::string>{"::1"});
  EXPECT_TRUE(ResolveNameList("300.1.1.1").empty());
  EXPECT_TRUE(ResolveNameList("").empty());
  EXPECT_FALSE(LocalHostName().empty());
}

// ------------------------------------------------ look-ups inside the connect bound

// A resolver that hangs until the test lets it go: the look-ups it holds
// are counted, so a test can tell that a connect gave up on one.
std::atomic<bool> release_lookups{false};
std::atomic<int> lookups_waiting{0};

int HangingLookup(const std::string &, in_addr *address) {
  ++lookups_waiting;
  for (int i = 0; i < 3000 && !release_lookups; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  --lookups_waiting;
  inet_pton(AF_INET, "127.0.0.1", address);
  return 0;
}

// Whether Count look-ups hang at once within 30 s (they are released only
// when the resolver goes, so the count cannot pass by).
bool LookupsWaitingReach(int count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (lookups_waiting != count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class HangingResolver {
 public:
  HangingResolver() {
    release_lookups = false;
    SetHostLookupForTests(HangingLookup);
  }
  ~HangingResolver() {
    release_lookups = true;
    SetHostLookupForTests(nullptr);
    for (int i = 0; i < 3000 && lookups_waiting > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TEST(SocketTest, ALookupStillRunningWhenTheConnectBoundIsUpFailsAsHostNotFound) {
  uint16_t port = 0;
  RawFd listener = TcpListener(&port);
  HangingResolver resolver;
  TcpBlockSocket socket;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.Connect("module.example", std::to_string(port), 300));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(socket.LastError(), 11001);
  EXPECT_EQ(socket.GetErrorDescEx(), "Host not found");
  // The connect did not wait for the look-up: it is still hanging (its
  // thread may only now get to it on a busy machine).
  EXPECT_TRUE(LookupsWaitingReach(1));
  EXPECT_FALSE(socket.IsOpen());

  int error = -1;
  EXPECT_EQ(LookupIPv4("module.example", 200, nullptr, &error), "");
  EXPECT_EQ(error, 11001);
  EXPECT_TRUE(LookupsWaitingReach(2));
}

TEST(SocketTest, ALookupWithinTheBoundLeavesTheRestForTheConnect) {
  uint16_t port = 0;
  RawFd listener = TcpListener(&port);
  HangingResolver resolver;
  release_lookups = true;  // look-ups answer at once
  TcpBlockSocket socket;
  EXPECT_TRUE(socket.Connect("module.example", std::to_string(port), 3000));
  EXPECT_EQ(socket.LastError(), 0);
  EXPECT_EQ(socket.GetRemoteSinIP(), "127.0.0.1");
  int error = -1;
  EXPECT_EQ(LookupIPv4("module.example", 3000, nullptr, &error), "127.0.0.1");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(LookupIPv4("192.0.2.9", 3000, nullptr, &error), "192.0.2.9");  // no look-up at all
  EXPECT_EQ(LookupIPv4("300.1.1.1", 3000, nullptr, &error), "");
  EXPECT_EQ(error, 11001);
}

TEST(SocketTest, AStopEndsALookupThatHangs) {
  HangingResolver resolver;
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  TcpBlockSocket socket;
  socket.SetStopFlag(&stop);
  EXPECT_FALSE(socket.Connect("module.example", "80", 600000));
  stopper.join();
  EXPECT_EQ(socket.LastError(), ECANCELED);
}

}  // namespace
