// Lines that worker threads give one memo, on their way to the GUI thread.
//
// A flood brings lines far faster than the window could take them as one
// posted event each: they wait here instead, in batches, and the GUI thread
// takes a whole batch when the one wake-up posted for it comes. At most
// ByteLimit bytes wait (each text counting one byte more for its break):
// past that the oldest texts go, and their lines are counted, so memory
// stays bounded however far the window falls behind. Seal() closes the
// batch that is filling: when something else that writes to the memo is
// posted, the lines after it wait for a wake-up posted after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class LineFeed {
 public:
  struct Entry {
    std::string text;  // one or more lines: CR LF, CR and LF end a line
    bool stamped;      // to be shown after the log time stamp of its showing
  };
  // What the GUI thread takes: the lines that went first, then the texts
  // that came after them.
  struct Taken {
    uint64_t dropped_lines = 0;
    std::vector<Entry> entries;
  };

  explicit LineFeed(std::size_t byte_limit) : byte_limit_(byte_limit) {}
  LineFeed(const LineFeed &) = delete;
  LineFeed &operator=(const LineFeed &) = delete;

  // Any thread. Returns the number of a new batch, whose wake-up the caller
  // posts; 0 when the text joined a batch whose wake-up is on its way.
  uint64_t Add(std::string text, bool stamped = false);
  // Any thread: texts added from now on form a new batch.
  void Seal();
  // GUI thread: every batch up to the one numbered Batch. The lines that went
  // are older than every text taken with them: texts go from the oldest
  // batch that still holds any, and only the newest batch receives texts.
  Taken Take(uint64_t batch);

 private:
  struct Batch {
    uint64_t number = 0;
    bool sealed = false;
    uint64_t dropped_lines = 0;
    std::deque<Entry> entries;
  };

  std::mutex mutex_;
  std::deque<Batch> batches_;
  uint64_t next_number_ = 1;
  std::size_t bytes_ = 0;
  std::size_t entries_ = 0;
  const std::size_t byte_limit_;
};

// Lines in Text as a memo splits it: CR LF, CR and LF each end one.
uint64_t LinesIn(const std::string &text);
