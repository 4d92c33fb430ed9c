// The receive loop shared by TcpSendReceive and the request worker, under
// limits of the test's own choosing.
#include "comm/tcp_request.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/socket.h"
#include "support/loopback_peer.h"

namespace {

using namespace std::chrono_literals;

TcpRequestLimits SmallLimits() {
  TcpRequestLimits limits;
  limits.connect_ms = 3000;
  limits.first_piece_ms = 5000;
  limits.next_piece_ms = 500;
  limits.max_bytes = 3000;
  limits.max_piece = 1000;
  return limits;
}

TEST(RunTcpRequestTest, PiecesAndTheAnswerStayWithinTheCallersBounds) {
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>('a' + i % 26);
  ScriptedTcpPeer peer([&](RawFd &connection, const std::atomic<bool> &) {
    ReadFor(connection.get(), 100ms);
    SendAll(connection.get(), data);  // and stays open
  });
  std::vector<std::size_t> sizes;
  const TcpRequestResult result =
      RunTcpRequest("127.0.0.1", peer.PortText(), "request", SmallLimits(), "Test", nullptr,
                    [&](const std::string &answer) { sizes.push_back(answer.size()); });
  EXPECT_TRUE(result.connected);
  EXPECT_EQ(result.answer, data.substr(0, 3000));  // cut at the cap, which ends it
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), 3000u);
  // The first piece is at most 1000 bytes too, so at least two further pieces came.
  EXPECT_GE(sizes.size(), 2u);
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    EXPECT_GT(sizes[i], sizes[i - 1]);
    EXPECT_LE(sizes[i] - sizes[i - 1], 1000u);
  }
}

// A caller's own storage takes the answer instead of the result, under the
// same cap, and OnPiece reads the size from it.
TEST(RunTcpRequestTest, AnAnswerBufferKeepsTheAnswerWithinTheCap) {
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>('a' + i % 26);
  ScriptedTcpPeer peer([&](RawFd &connection, const std::atomic<bool> &) {
    ReadFor(connection.get(), 100ms);
    SendAll(connection.get(), data);  // and stays open
  });
  AnswerBuffer into(3000);
  std::vector<std::size_t> sizes;
  const TcpRequestResult result = RunTcpRequest(
      "127.0.0.1", peer.PortText(), "request", SmallLimits(), "Test", nullptr,
      [&](const std::string &) { sizes.push_back(into.Size()); }, &into);
  EXPECT_TRUE(result.connected);
  EXPECT_EQ(result.answer, "");
  EXPECT_EQ(std::string(into.Data(), into.Size()), data.substr(0, 3000));
  ASSERT_GE(sizes.size(), 2u);
  EXPECT_EQ(sizes.back(), 3000u);
  for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_LE(sizes[i] - sizes[i - 1], 1000u);
}

// The text of an answer stops at its first NUL, wherever the piece that
// brought it ended; the bytes behind it are still counted.
TEST(AnswerBufferTest, TextStopsAtTheFirstNul) {
  AnswerBuffer buffer(16);
  buffer.Append("abc");
  EXPECT_EQ(buffer.TextSize(), 3u);
  buffer.Append(std::string("de\0f", 4));
  buffer.Append(std::string("\0gh", 3));
  EXPECT_EQ(buffer.Size(), 10u);
  EXPECT_EQ(buffer.TextSize(), 5u);
  buffer.Append("0123456789");  // past the capacity: cut there
  EXPECT_EQ(buffer.Size(), 16u);
  EXPECT_EQ(std::string(buffer.Data() + 10, 6), "012345");
}

// The caller's time bound for the further pieces cuts an answer that keeps
// coming. One byte at most every 10 ms: a 300 ms bound reads some 30 of them.
// The next-piece wait is far longer than any pause a loaded machine gives
// the peer, so only the time bound can end the answer.
TEST(RunTcpRequestTest, AnAnswerThatKeepsComingIsCutAtTheCallersTimeBound) {
  ScriptedTcpPeer peer([&](RawFd &connection, const std::atomic<bool> &done) {
    ReadFor(connection.get(), 100ms);
    // Closed after 30 s, so that a request without the bound ends too.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!done && std::chrono::steady_clock::now() < give_up && SendAll(connection.get(), "x"))
      std::this_thread::sleep_for(10ms);
  });
  TcpRequestLimits limits = SmallLimits();
  limits.next_piece_ms = 60000;
  limits.max_bytes = 1000000;
  limits.total_ms = 300;
  const auto start = std::chrono::steady_clock::now();
  const TcpRequestResult result = RunTcpRequest("127.0.0.1", peer.PortText(), "request", limits, "Test");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_GE(result.answer.size(), 1u);
  EXPECT_LE(result.answer.size(), 60u);
}

TEST(RunTcpRequestTest, OnPieceAlsoSeesTheLastEmptyReceive) {
  ScriptedTcpPeer peer([&](RawFd &connection, const std::atomic<bool> &) {
    ReadFor(connection.get(), 100ms);
    SendAll(connection.get(), "whole answer");
    connection.Close();
  });
  std::vector<std::string> seen;
  const TcpRequestResult result =
      RunTcpRequest("127.0.0.1", peer.PortText(), "request", SmallLimits(), "Test", nullptr,
                    [&](const std::string &answer) { seen.push_back(answer); });
  EXPECT_EQ(result.answer, "whole answer");
  // The close after the first piece: one further receive, which found nothing.
  EXPECT_EQ(seen, std::vector<std::string>{"whole answer"});
}

TEST(RunTcpRequestTest, StopEndsTheWaitForTheFirstPiece) {
  ScriptedTcpPeer peer([](RawFd &, const std::atomic<bool> &) {});  // takes the request, never answers
  TcpRequestLimits limits = SmallLimits();
  // Far beyond the test's own time-out: only the stop can end this wait.
  limits.first_piece_ms = 600000;
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop = true;
  });
  const TcpRequestResult result =
      RunTcpRequest("127.0.0.1", peer.PortText(), "request", limits, "Test", &stop);
  stopper.join();
  EXPECT_TRUE(result.connected);
  EXPECT_EQ(result.answer, "");
}

TEST(RunTcpRequestTest, AFailedConnectIsNamedByTheCaller) {
  uint16_t port = 0;
  { RawFd closed = BoundSocket(SOCK_STREAM, &port); }  // bound, then closed: nobody listens
  const TcpRequestResult result =
      RunTcpRequest("127.0.0.1", std::to_string(port), "request", SmallLimits(), "Get");
  EXPECT_FALSE(result.connected);
  EXPECT_EQ(result.connect_failure.rfind("Get connect failed with error code 111 : ", 0), 0u)
      << result.connect_failure;
  EXPECT_EQ(result.answer, "");
}

// ------------------------------------------------ kept bytes and the request bound

TEST(RunTcpRequestTest, BytesPastTheKeptOnesAreReadAndDroppedSoThePeerClosesCleanly) {
  std::string reply(1024 * 1024, '\0');
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<char>(i * 7);
  std::atomic<bool> all_sent{false};
  std::atomic<int> peer_end{-1};  // 0: an orderly end of data; else errno
  ScriptedTcpPeer peer([&](RawFd &connection, const std::atomic<bool> &) {
    ReadFor(connection.get(), 100ms);
    all_sent = SendAll(connection.get(), reply);
    shutdown(connection.get(), SHUT_WR);
    // The client's close after it has read everything reads as an end of
    // data; a close with unread bytes would have reset the connection.
    char byte;
    if (PollFor(connection.get(), POLLIN, 30s)) {
      const ssize_t n = recv(connection.get(), &byte, 1, 0);
      peer_end = n == 0 ? 0 : (n < 0 ? errno : -2);
    }
  });
  TcpRequestLimits limits = SmallLimits();
  limits.max_bytes = 2 * 1024 * 1024;
  limits.max_piece = 64 * 1024;
  limits.keep_bytes = 260;
  std::size_t largest_seen = 0;
  const TcpRequestResult result =
      RunTcpRequest("127.0.0.1", peer.PortText(), "request", limits, "Test", nullptr,
                    [&](const std::string &answer) { largest_seen = std::max(largest_seen, answer.size()); });
  EXPECT_TRUE(result.connected);
  EXPECT_EQ(result.answer, reply.substr(0, 260));
  EXPECT_EQ(largest_seen, 260u);
  EXPECT_FALSE(result.out_of_time);
  for (int i = 0; i < 3000 && peer_end == -1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(all_sent);
  EXPECT_EQ(peer_end, 0);
}

// A trickle that never falls silent for the next-piece wait (a minute here,
// whatever pauses a loaded machine gives the peer) ends at the request bound.
TEST(RunTcpRequestTest, TheRequestBoundEndsATricklingAnswerAsIfThePeerHadStopped) {
  ScriptedTcpPeer peer([](RawFd &connection, const std::atomic<bool> &done) {
    ReadFor(connection.get(), 100ms);
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!done && std::chrono::steady_clock::now() < give_up && SendAll(connection.get(), "y"))
      std::this_thread::sleep_for(100ms);
  });
  TcpRequestLimits limits = SmallLimits();
  limits.next_piece_ms = 60000;
  limits.request_ms = 1500;
  const auto start = std::chrono::steady_clock::now();
  const TcpRequestResult result = RunTcpRequest("127.0.0.1", peer.PortText(), "request", limits, "Test");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_TRUE(result.connected);
  EXPECT_TRUE(result.out_of_time);
  EXPECT_GE(result.answer.size(), 2u);
  EXPECT_EQ(result.answer, std::string(result.answer.size(), 'y'));
}

TEST(RunTcpRequestTest, ASilentPeerEndsAtTheRequestBoundToo) {
  ScriptedTcpPeer peer(
      [](RawFd &connection, const std::atomic<bool> &) { ReadFor(connection.get(), 100ms); });
  TcpRequestLimits limits = SmallLimits();
  limits.first_piece_ms = 60000;
  limits.request_ms = 500;
  const TcpRequestResult result = RunTcpRequest("127.0.0.1", peer.PortText(), "request", limits, "Test");
  EXPECT_TRUE(result.connected);
  EXPECT_TRUE(result.out_of_time);
  EXPECT_EQ(result.answer, "");
}

// A name server that never answers: the look-up is part of the connect's
// time, so the request fails within the caller's connect bound.
std::atomic<bool> lookup_released{false};
int LookupThatHangs(const std::string &, in_addr *) {
  for (int i = 0; i < 3000 && !lookup_released; ++i) std::this_thread::sleep_for(10ms);
  return 11001;
}

TEST(RunTcpRequestTest, ALookupThatHangsFailsWithinTheConnectBound) {
  lookup_released = false;
  SetHostLookupForTests(LookupThatHangs);
  TcpRequestLimits limits = SmallLimits();
  limits.connect_ms = 400;
  const auto start = std::chrono::steady_clock::now();
  const TcpRequestResult result = RunTcpRequest("module.example", "80", "request", limits, "Test");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
  lookup_released = true;
  SetHostLookupForTests(nullptr);
  EXPECT_FALSE(result.connected);
  EXPECT_EQ(result.connect_failure, "Test connect failed with error code 11001 : Host not found");
}

}  // namespace
