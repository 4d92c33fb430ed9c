// The feed that carries the workers' lines to a memo: batches with one
// wake-up each, the order across a seal, and the bound on what waits.
#include "window/line_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Texts(const LineFeed::Taken &taken) {
  std::vector<std::string> texts;
  for (const LineFeed::Entry &entry : taken.entries) texts.push_back(entry.text);
  return texts;
}

TEST(LineFeedTest, TextsWaitInOneBatchUntilItIsTaken) {
  LineFeed feed(1024);
  const uint64_t first = feed.Add("one");
  EXPECT_NE(first, 0u);
  // The wake-up of the batch is on its way: no other is needed.
  EXPECT_EQ(feed.Add("two\r\nthree", true), 0u);
  EXPECT_EQ(feed.Add("four"), 0u);
  const LineFeed::Taken taken = feed.Take(first);
  EXPECT_EQ(Texts(taken), (std::vector<std::string>{"one", "two\r\nthree", "four"}));
  EXPECT_EQ(taken.dropped_lines, 0u);
  EXPECT_FALSE(taken.entries[0].stamped);
  EXPECT_TRUE(taken.entries[1].stamped);
  // Once taken, the next text needs a wake-up of its own.
  const uint64_t second = feed.Add("five");
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_EQ(Texts(feed.Take(second)), (std::vector<std::string>{"five"}));
  EXPECT_TRUE(feed.Take(second).entries.empty());
}

// Something else written to the memo between two lines closes the batch:
// the lines after it wait for a wake-up posted after it.
TEST(LineFeedTest, ASealKeepsTheLinesAfterItForTheirOwnWakeUp) {
  LineFeed feed(1024);
  const uint64_t before = feed.Add("before 1");
  EXPECT_EQ(feed.Add("before 2"), 0u);
  feed.Seal();
  const uint64_t after = feed.Add("after 1");
  EXPECT_NE(after, 0u);
  EXPECT_EQ(feed.Add("after 2"), 0u);
  EXPECT_EQ(Texts(feed.Take(before)), (std::vector<std::string>{"before 1", "before 2"}));
  EXPECT_EQ(Texts(feed.Take(after)), (std::vector<std::string>{"after 1", "after 2"}));
  // A seal with nothing waiting changes nothing.
  feed.Seal();
  const uint64_t next = feed.Add("next");
  EXPECT_NE(next, 0u);
  EXPECT_EQ(Texts(feed.Take(next)), (std::vector<std::string>{"next"}));
}

// Past its limit the oldest texts go and their lines are counted; what is
// taken is the newest text, and the lines that went come before it.
TEST(LineFeedTest, PastItsLimitTheOldestTextsGoAndAreCounted) {
  // Each text counts its bytes and one more: "line N" is 7.
  LineFeed feed(21);
  const uint64_t first = feed.Add("line 1");
  feed.Add("two\r\nlines");  // 11
  feed.Add("line 3");
  feed.Add("line 4");
  LineFeed::Taken taken = feed.Take(first);
  EXPECT_EQ(taken.dropped_lines, 3u);
  EXPECT_EQ(Texts(taken), (std::vector<std::string>{"line 3", "line 4"}));

  // The newest text stays whole, whatever its size.
  const uint64_t big = feed.Add("a text longer than the limit");
  taken = feed.Take(big);
  EXPECT_EQ(taken.dropped_lines, 0u);
  EXPECT_EQ(Texts(taken), (std::vector<std::string>{"a text longer than the limit"}));

  // Drops reach a later batch only once the batches before it hold no
  // texts; each batch's count is taken with it.
  const uint64_t one = feed.Add("old 1");  // 6
  feed.Seal();
  const uint64_t two = feed.Add("new 1");
  feed.Add("new 2");
  feed.Add("new 3");  // 24 bytes would wait: "old 1" goes
  feed.Add("new 4");  // "new 1" goes, from the second batch
  taken = feed.Take(one);
  EXPECT_EQ(taken.dropped_lines, 1u);
  EXPECT_TRUE(taken.entries.empty());
  feed.Add("new 5");  // "new 2" goes
  taken = feed.Take(two);
  EXPECT_EQ(taken.dropped_lines, 2u);
  EXPECT_EQ(Texts(taken), (std::vector<std::string>{"new 3", "new 4", "new 5"}));

  const uint64_t three = feed.Add("x 1");
  feed.Seal();
  const uint64_t four = feed.Add("y 1");
  for (int i = 2; i <= 6; ++i) feed.Add("y " + std::to_string(i));  // 4 bytes each: "x 1", "y 1" go
  taken = feed.Take(four);
  EXPECT_EQ(taken.dropped_lines, 2u);
  EXPECT_EQ(Texts(taken), (std::vector<std::string>{"y 2", "y 3", "y 4", "y 5", "y 6"}));
  EXPECT_TRUE(feed.Take(three).entries.empty());
}

// Whatever the order of adds, seals and takes, and whichever wake-up a take
// is for (one covers every batch before its own), each take is the next
// stretch of what was added: the lines that went, then the texts that
// stayed, none skipped and none out of turn.
TEST(LineFeedTest, EachTakeIsTheNextStretchOfWhatWasAdded) {
  std::mt19937 random(25);
  LineFeed feed(40);  // room for a few texts of 2 to 13 bytes
  uint64_t added = 0, accounted = 0, dropped = 0;
  std::vector<uint64_t> wakes;  // posted and not yet run
  const auto take = [&](uint64_t batch) {
    const LineFeed::Taken taken = feed.Take(batch);
    accounted += taken.dropped_lines;
    dropped += taken.dropped_lines;
    for (const LineFeed::Entry &entry : taken.entries) {
      ASSERT_EQ(std::stoull(entry.text), accounted);
      ++accounted;
    }
  };
  for (int step = 0; step < 200000; ++step) {
    const unsigned what = random() % 8;
    if (what < 5) {
      // One line each, numbered in the order added.
      const uint64_t wake = feed.Add(std::to_string(added++) + std::string(random() % 8, '.'));
      if (wake != 0) wakes.push_back(wake);
    } else if (what == 5) {
      feed.Seal();
    } else if (!wakes.empty()) {
      const std::size_t pick = random() % wakes.size();
      ASSERT_NO_FATAL_FAILURE(take(wakes[pick]));
      wakes.erase(wakes.begin() + static_cast<std::ptrdiff_t>(pick));
    }
  }
  for (uint64_t wake : wakes) ASSERT_NO_FATAL_FAILURE(take(wake));
  EXPECT_EQ(accounted, added);
  EXPECT_GT(dropped, 0u);
}

// Workers add while the GUI thread takes: every line is taken or counted,
// in order.
TEST(LineFeedTest, EveryLineOfManyThreadsIsTakenOrCounted) {
  LineFeed feed(4096);
  constexpr int kThreads = 4, kTexts = 20000;
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  std::atomic<uint64_t> wake{0};
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kTexts; ++i) {
        const uint64_t batch = feed.Add(std::to_string(t) + " " + std::to_string(i) + "\r\nsecond line");
        if (batch != 0) wake = batch;
        if (i % 1000 == 0) feed.Seal();
      }
      ++done;
    });
  }
  uint64_t lines = 0;
  std::vector<int> last(kThreads, -1);
  const auto take = [&](uint64_t up_to) {
    const LineFeed::Taken taken = feed.Take(up_to);
    lines += taken.dropped_lines;
    for (const LineFeed::Entry &entry : taken.entries) {
      lines += 2;
      const int thread = std::stoi(entry.text);
      const int index = std::stoi(entry.text.substr(entry.text.find(' ') + 1));
      EXPECT_GT(index, last[thread]);
      last[thread] = index;
    }
  };
  while (done < kThreads) take(wake.load());
  for (auto &worker : workers) worker.join();
  take(UINT64_MAX);
  EXPECT_EQ(lines, 2u * kThreads * kTexts);
}

}  // namespace
