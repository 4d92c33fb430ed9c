#include "comm/tcp_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/notify.h"
#include "comm/settings.h"
#include "support/loopback_peer.h"
#include "support/notify_recorder.h"
#include "support/scoped_setting.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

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

// One exchange with a scripted peer, with the debug log on. The peer first
// takes the whole request (until 100 ms pass without more), then runs its
// script. "PORT" in the expected log lines stands for the peer's port.
struct PeerCase {
  const char *name;
  std::function<void(RawFd &, const std::atomic<bool> &)> peer;
  int32_t timeout;
  std::string request, answer;
  std::vector<std::string> log;
  // The silence that ends an answer, when the case needs more than the 50 ms
  // a loaded machine may leave between a peer's sends.
  int32_t gap_ms = kTcpNextPieceWaitMs;
};

const std::string kLogSendTo = "TCP send to: 127.0.0.1 PORT";

const std::vector<PeerCase> &PeerCases() {
  static const std::vector<PeerCase> cases = {
      // Answers and closes: the whole answer, NUL bytes both ways included.
      {"answer and close",
       [](RawFd &connection, const std::atomic<bool> &) {
         SendAll(connection.get(), "HTTP/1.1 200 OK\r\n\r\n<DEVICENAME>XT\0-10</DEVICENAME>"s);
         connection.Close();
       },
       1000,
       "GET /status.xml?a=admin:kestu HTTP/1.1\r\n\r\n\0tail"s,
       "HTTP/1.1 200 OK\r\n\r\n<DEVICENAME>XT\0-10</DEVICENAME>"s,
       {kLogSendTo, "TCP Send status: 0", "TCP Free", "TCP End"}},
      // Answers and keeps the connection: the 50 ms gap ends the answer.
      {"answer on an open connection",
       [](RawFd &connection, const std::atomic<bool> &) {
         SendAll(connection.get(), "\x00\x01\x00\x00\x00\x05\x01\x03\x02\x00\x2a"s);
       },
       1000,
       "\x00\x01\x00\x00\x00\x06\x01\x03\x03\xE8\x00\x01"s,
       "\x00\x01\x00\x00\x00\x05\x01\x03\x02\x00\x2a"s,
       {kLogSendTo, "TCP Send status: 0", "TCP Free", "TCP End"}},
      // Pieces within the gap are joined; what comes after it is not read.
      // The gap is 2 s here, the late piece at least 6 s after the others.
      {"pieces until a gap",
       [](RawFd &connection, const std::atomic<bool> &done) {
         for (const char *piece : {"one ", "two ", "three"}) {
           SendAll(connection.get(), piece);
           std::this_thread::sleep_for(2ms);
         }
         const auto late = std::chrono::steady_clock::now() + 6s;
         while (!done && std::chrono::steady_clock::now() < late) std::this_thread::sleep_for(10ms);
         SendAll(connection.get(), " late");
       },
       1000,
       "request",
       "one two three",
       {kLogSendTo, "TCP Send status: 0", "TCP Free", "TCP End"},
       2000},
      // Silent: nothing, and the time-out is no error line.
      {"silent peer",
       [](RawFd &, const std::atomic<bool> &) {},
       200,
       "request",
       "",
       {kLogSendTo, "TCP Send status: 0", "TCP Free", "TCP End"}},
      // Closes without a word: a debug line, no status line.
      {"close without an answer",
       [](RawFd &connection, const std::atomic<bool> &) { connection.Close(); },
       1000,
       "request",
       "",
       {kLogSendTo, "TCP Send status: 0", "Recv error: 104Connection reset by peer", "TCP Free", "TCP End"}},
  };
  return cases;
}

TEST(TcpSendReceiveTest, ExchangesWithScriptedPeers) {
  for (const PeerCase &c : PeerCases()) {
    SCOPED_TRACE(c.name);
    NotifyRecorder recorder;
    ScopedSetting debug(DebugLog, true);
    ScopedSetting gap(TcpNextPieceWaitMs, c.gap_ms);
    std::string received;
    std::string port;
    {
      ScriptedTcpPeer peer([&](RawFd &connection, const std::atomic<bool> &done) {
        received = ReadFor(connection.get(), 100ms);
        c.peer(connection, done);
      });
      port = peer.PortText();
      EXPECT_EQ(TcpSendReceive("127.0.0.1", port, c.timeout, c.request), c.answer);
    }
    EXPECT_EQ(received, c.request);
    std::vector<std::string> log = c.log;
    log[0].replace(log[0].find("PORT"), 4, port);
    const Posted posted = Split(recorder);
    EXPECT_EQ(posted.log, log);
    EXPECT_TRUE(posted.status.empty());
    EXPECT_EQ(posted.others, 0u);
  }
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
      {
        ScopedSetting debug_log(DebugLog, debug);
        EXPECT_EQ(TcpSendReceive(c.host, c.port, 1000, "request"), "");
      }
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

// An answer that keeps coming is taken for 5 s from its first piece and no
// longer. The peer sends one byte and then waits at least 10 ms before the
// next, so the bytes count the time the exchange read: at most 5 s of them
// (500 bytes) and what the last receives add, far below the 2000 bytes of a
// 20 s bound. The gap that would end the answer is a minute here: a loaded
// machine may hold the peer for far longer than 50 ms, and only the 5 s
// bound may end this answer.
TEST(TcpSendReceiveTest, AnAnswerThatNeverEndsIsCutAfterFiveSeconds) {
  ScopedSetting gap(TcpNextPieceWaitMs, 60000);
  ScriptedTcpPeer peer([&](RawFd &connection, const std::atomic<bool> &done) {
    ReadFor(connection.get(), 100ms);
    // Never near the size bound; and closed after 30 s, so that an exchange
    // without its bound ends too, with far more than 600 bytes.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    for (std::size_t i = 0; !done && std::chrono::steady_clock::now() < give_up; ++i) {
      if (!SendAll(connection.get(), std::string(1, StreamByte(i)))) break;
      std::this_thread::sleep_for(10ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = TcpSendReceive("127.0.0.1", peer.PortText(), 1000, "request");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(IsStreamPrefix(answer));
  EXPECT_GE(elapsed, 5000ms);  // the answer is read for its whole 5 s
  EXPECT_GE(answer.size(), 1u);
  EXPECT_LE(answer.size(), 600u);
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
