#include "comm/tcp_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/notify.h"
#include "comm/settings.h"
#include "support/loopback_peer.h"
#include "support/notify_recorder.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Turns the debug log on for one test and off again.
class DebugLogOn {
 public:
  DebugLogOn() { DebugLog = true; }
  ~DebugLogOn() { DebugLog = false; }
};

TEST(SplitDeviceUrlTest, SplitsHostAndPort) {
  struct Case {
    std::string url, host, port;
  };
  const std::vector<Case> cases = {
      {"http://192.168.1.2:80", "192.168.1.2", "80"},
      {"http://192.168.1.2", "192.168.1.2", "80"},
      {"://10.0.0.7:8080", "10.0.0.7", "8080"},
      {"10.0.0.7:502", "10.0.0.7", "502"},
      {"http://192.168.1.2/index.htm", "192.168.1.2/index.htm", "80"},
      {"http://10.0.0.7:8080/a1", "10.0.0.7", "80801"},  // digits of the path join the port
      {"http://10.0.0.7:", "10.0.0.7", ""},
      {"", "", "80"},
      {"a://b://c:1", "b", "1"},   // only the first "://" goes
      {"host:-5x", "host", "-5"},  // "-" is kept
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    const DeviceAddress address = SplitDeviceUrl(c.url);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
  }
}

TEST(SetDeviceFromUrlTest, WritesTheSharedDeviceAddress) {
  SetDeviceFromUrl("http://10.0.0.7:8080");
  EXPECT_EQ(DeviceHost, "10.0.0.7");
  EXPECT_EQ(DevicePort, "8080");
  SetDeviceFromUrl("http://192.168.1.2");
  EXPECT_EQ(DeviceHost, "192.168.1.2");
  EXPECT_EQ(DevicePort, "80");
}

TEST(OidKeyFilterTest, PassesDigitsPointAndBackspaceOnly) {
  for (int key = 0; key < 256; ++key) {
    const char c = static_cast<char>(key);
    SCOPED_TRACE(key);
    const bool passes = c == '\b' || c == '.' || (c >= '0' && c <= '9');
    EXPECT_EQ(OidKeyFilter(c), passes ? c : '\0');
  }
}

// What one exchange posted, split by code.
struct Posted {
  std::vector<std::string> log;
  std::vector<std::string> status;
  std::size_t others = 0;
};

Posted Split(const NotifyRecorder &recorder) {
  Posted posted;
  for (const auto &note : recorder.Notes()) {
    if (note.code == WN_LOG) {
      posted.log.push_back(note.Text());
    } else if (note.code == WN_STATUS) {
      posted.status.push_back(note.Text());
    } else {
      ++posted.others;
    }
  }
  return posted;
}

TEST(TcpSendReceiveTest, AnswerAndCloseGivesTheWholeAnswer) {
  NotifyRecorder recorder;
  DebugLogOn debug;
  const std::string request("GET /status.xml?a=admin:kestu HTTP/1.1\r\n\r\n\0tail", 47);
  const std::string answer("HTTP/1.1 200 OK\r\n\r\n<DEVICENAME>XT\0-10</DEVICENAME>", 50);
  std::string received;
  std::string port;
  {
    ScriptedTcpPeer peer([&](RawFd &connection, const std::atomic<bool> &) {
      received = ReadFor(connection.get(), 200ms);
      SendAll(connection.get(), answer);
      connection.Close();
    });
    port = peer.PortText();
    EXPECT_EQ(TcpSendReceive("127.0.0.1", port, 1000, request), answer);
  }
  EXPECT_EQ(received, request);
  const Posted posted = Split(recorder);
  EXPECT_EQ(posted.log, (std::vector<std::string>{"TCP send to: 127.0.0.1 " + port, "TCP Send status: 0",
                                                  "TCP Free", "TCP End"}));
  EXPECT_TRUE(posted.status.empty());
  EXPECT_EQ(posted.others, 0u);
}

TEST(TcpSendReceiveTest, AnswerFromAPeerThatStaysOpen) {
  ScriptedTcpPeer peer([](RawFd &connection, const std::atomic<bool> &) {
    ReadFor(connection.get(), 100ms);
    SendAll(connection.get(), "\x00\x01\x00\x00\x00\x05\x01\x03\x02\x00\x2a"s);
  });
  EXPECT_EQ(TcpSendReceive("127.0.0.1", peer.PortText(), 1000, "request"),
            "\x00\x01\x00\x00\x00\x05\x01\x03\x02\x00\x2a"s);
}

TEST(TcpSendReceiveTest, PiecesAreJoinedUntilAGap) {
  ScriptedTcpPeer peer([](RawFd &connection, const std::atomic<bool> &done) {
    ReadFor(connection.get(), 100ms);
    for (const char *piece : {"one ", "two ", "three"}) {
      SendAll(connection.get(), piece);
      std::this_thread::sleep_for(2ms);
    }
    // Long after the exchange has given up on more.
    for (int i = 0; i < 150 && !done; ++i) std::this_thread::sleep_for(10ms);
    SendAll(connection.get(), " late");
  });
  EXPECT_EQ(TcpSendReceive("127.0.0.1", peer.PortText(), 1000, "request"), "one two three");
}

TEST(TcpSendReceiveTest, SilentPeerGivesNothingAndNoErrorLine) {
  NotifyRecorder recorder;
  DebugLogOn debug;
  ScriptedTcpPeer peer([](RawFd &, const std::atomic<bool> &) {});
  EXPECT_EQ(TcpSendReceive("127.0.0.1", peer.PortText(), 200, "request"), "");
  const Posted posted = Split(recorder);
  ASSERT_EQ(posted.log.size(), 4u);
  EXPECT_EQ(posted.log[1], "TCP Send status: 0");
  EXPECT_EQ(posted.log[2], "TCP Free");
  EXPECT_TRUE(posted.status.empty());
}

TEST(TcpSendReceiveTest, PeerThatClosesWithoutAnswerIsADebugLine) {
  NotifyRecorder recorder;
  DebugLogOn debug;
  ScriptedTcpPeer peer([](RawFd &connection, const std::atomic<bool> &) {
    ReadFor(connection.get(), 100ms);
    connection.Close();
  });
  EXPECT_EQ(TcpSendReceive("127.0.0.1", peer.PortText(), 1000, "request"), "");
  const Posted posted = Split(recorder);
  ASSERT_EQ(posted.log.size(), 5u);
  EXPECT_EQ(posted.log[2], "Recv error: 104Connection reset by peer");
  EXPECT_TRUE(posted.status.empty());
}

TEST(TcpSendReceiveTest, ConnectFailuresGiveAStatusLine) {
  uint16_t port = 0;
  RawFd holder = BoundSocket(SOCK_STREAM, &port);  // bound, not listening: refused
  struct Case {
    std::string host, port, line;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", std::to_string(port), "TCP connect failed with error code 111 : Connection refused"},
      {"", "80", "TCP connect failed with error code 11001 : Host not found"},
      {"127.0.0.1", "", "TCP connect failed with error code 22 : Invalid argument"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    for (const bool debug : {false, true}) {
      NotifyRecorder recorder;
      DebugLog = debug;
      EXPECT_EQ(TcpSendReceive(c.host, c.port, 1000, "request"), "");
      DebugLog = false;
      const Posted posted = Split(recorder);
      EXPECT_EQ(posted.status, std::vector<std::string>{c.line});
      if (debug) {
        EXPECT_EQ(posted.log, (std::vector<std::string>{"TCP send to: " + c.host + " " + c.port, c.line,
                                                        "TCP Free", "TCP End"}));
      } else {
        EXPECT_TRUE(posted.log.empty());
      }
    }
  }
}

// The byte at position I of an endless test stream.
char StreamByte(std::size_t i) { return static_cast<char>('a' + i % 26); }

bool IsStreamPrefix(const std::string &data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != StreamByte(i)) return false;
  }
  return true;
}

TEST(TcpSendReceiveTest, AnAnswerThatNeverEndsIsCutByTime) {
  std::atomic<std::size_t> sent{0};
  ScriptedTcpPeer peer([&](RawFd &connection, const std::atomic<bool> &done) {
    ReadFor(connection.get(), 100ms);
    // A byte every 10 ms: never a 50 ms gap, never near the size bound.
    for (std::size_t i = 0; !done; ++i) {
      if (!SendAll(connection.get(), std::string(1, StreamByte(i)))) break;
      sent = i + 1;
      std::this_thread::sleep_for(10ms);
    }
  });
  const std::string answer = TcpSendReceive("127.0.0.1", peer.PortText(), 1000, "request");
  EXPECT_FALSE(answer.empty());
  EXPECT_LT(answer.size(), kTcpAnswerMaxBytes);
  EXPECT_TRUE(IsStreamPrefix(answer));
}

TEST(TcpSendReceiveTest, AnAnswerBeyondTheSizeBoundIsCut) {
  ScriptedTcpPeer peer([](RawFd &connection, const std::atomic<bool> &) {
    ReadFor(connection.get(), 100ms);
    std::string stream(3 * kTcpAnswerMaxBytes, '\0');
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = StreamByte(i);
    SendAll(connection.get(), stream);  // returns once the client has gone
  });
  const std::string answer = TcpSendReceive("127.0.0.1", peer.PortText(), 1000, "request");
  EXPECT_EQ(answer.size(), kTcpAnswerMaxBytes);
  EXPECT_TRUE(IsStreamPrefix(answer));
}

}  // namespace
