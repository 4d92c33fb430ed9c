/*
 * Checks the channel that carries a code and an optional text or number to one registered target;
 * the fixture's NotifyRecorder is that target and keeps each note with its code and payload
 * variant. Texts are cut at their first NUL, and posts made while no target is set are dropped
 * rather than held. When senders on several threads interleave, each sender's posts keep their
 * order, and once a target is unregistered no post reaches it even while senders keep going.
 */
#include "comm/notify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/notify_recorder.h"

namespace {

class ChannelTest : public ::testing::Test {
 protected:
  NotifyRecorder recorder;
};

TEST_F(ChannelTest, TextsArriveCutAtTheirFirstNul) {
  // Each case pairs a sent text with what arrives; a NUL at index 0, as in the last case, leaves
  // an empty text.
  struct Case {
    std::string sent;
    std::string arrives;
  } cases[] = {
      {"Found: 3", "Found: 3"},
      {"", ""},
      {std::string("abc\0def", 7), "abc"},
      {std::string("\0tail", 5), ""},
  };
  for (const auto &c : cases) PostTextToForm(c.sent, WN_LOG);
  const auto received = recorder.Notes();
  // Notes are compared by index with the cases, so one thread's posts must arrive in call order.
  ASSERT_EQ(received.size(), std::size(cases));
  for (size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(received[i].code, WN_LOG);
    ASSERT_TRUE(std::holds_alternative<std::string>(received[i].payload));
    EXPECT_EQ(std::get<std::string>(received[i].payload), cases[i].arrives);
  }
}

TEST_F(ChannelTest, CodesWithoutTextCarryNothingOrTheirNumber) {
  PostToForm(WN_DISCOVERY_STARTED);
  // A negative number arrives unchanged as an int32_t payload.
  PostNumberToForm(WN_HTTP_ANSWER_SIZE, -5);
  const auto received = recorder.Notes();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(received[0].payload));
  EXPECT_EQ(std::get<int32_t>(received[1].payload), -5);
}

TEST_F(ChannelTest, NothingIsPostedWithoutATarget) {
  SetFormHandle(nullptr);
  EXPECT_FALSE(HasFormHandle());
  PostTextToForm("lost", WN_STATUS);
  PostToForm(WN_DISCOVERY_ENDED);
  PostNumberToForm(WN_PUSH_SIZE, 1);
  // Setting the target again after the three posts finds none waiting: posts made without a target
  // are lost, not queued for later.
  SetFormHandle(&recorder);
  EXPECT_TRUE(recorder.Notes().empty());
}

TEST_F(ChannelTest, EachSendersOrderIsKeptWhenSendersInterleave) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 2000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([s] {
      // Code WN_LOG + s tags each post with its sender, so subtracting WN_LOG from a received code
      // recovers the sender index.
      for (int i = 0; i < kPerSender; ++i) PostTextToForm(std::to_string(i), WN_LOG + s);
    });
  }
  for (auto &t : senders) t.join();

  std::vector<int> next(kSenders, 0);
  const auto received = recorder.Notes();
  // 4 senders times 2000 posts is 8000 notes, so none may be lost under contention.
  ASSERT_EQ(received.size(), static_cast<size_t>(kSenders * kPerSender));
  for (const auto &r : received) {
    const int sender = r.code - WN_LOG;
    ASSERT_EQ(std::get<std::string>(r.payload), std::to_string(next[sender]));
    ++next[sender];
  }
}

// A target that is cleared while senders keep posting must never be called
// afterwards: the window clears it before it is destroyed. The recorder
// outlives the clearing and counts what still reaches it; under ASan the
// destroyed one would also report a late call.
TEST(ChannelShutdownTest, NoPostReachesATargetAfterItWasCleared) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto recorder = std::make_unique<NotifyRecorder>();
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < 3; ++s) {
      senders.emplace_back([&stop, &posted] {
        while (!stop) {
          PostTextToForm("busy", WN_LOG);
          PostToForm(WN_DISCOVERY_STARTED);
          ++posted;
        }
      });
    }
    while (posted < 100) std::this_thread::yield();
    recorder->Unregister();
    const int after_clear = posted;
    while (posted < after_clear + 100) std::this_thread::yield();  // the senders go on
    stop = true;
    for (auto &t : senders) t.join();
    EXPECT_GT(recorder->Count(WN_LOG), 0);
    // Counts the posts that reached the recorder after Unregister returned; a single one fails the
    // round.
    EXPECT_EQ(recorder->PostsAfterClear(), 0);
    recorder.reset();
  }
}

}  // namespace
