#include "window/line_feed.h"

#include <utility>

uint64_t LinesIn(const std::string &text) {
  uint64_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\r' || text[i] == '\n') ++lines;
  }
  return lines;
}

uint64_t LineFeed::Add(std::string text, bool stamped) {
  std::lock_guard lock(mutex_);
  uint64_t wake = 0;
  if (batches_.empty() || batches_.back().sealed) {
    wake = next_number_++;
    batches_.emplace_back();
    batches_.back().number = wake;
  }
  bytes_ += text.size() + 1;
  ++entries_;
  batches_.back().entries.push_back(Entry{std::move(text), stamped});
  // The newest text stays, whatever its size.
  while (bytes_ > byte_limit_ && entries_ > 1) {
    // A batch whose texts have all gone stays until its wake-up takes its count.
    auto oldest = batches_.begin();
    while (oldest->entries.empty()) ++oldest;
    Entry &gone = oldest->entries.front();
    bytes_ -= gone.text.size() + 1;
    --entries_;
    oldest->dropped_lines += LinesIn(gone.text);
    oldest->entries.pop_front();
  }
  return wake;
}

void LineFeed::Seal() {
  std::lock_guard lock(mutex_);
  if (!batches_.empty()) batches_.back().sealed = true;
}

LineFeed::Taken LineFeed::Take(uint64_t batch) {
  std::lock_guard lock(mutex_);
  Taken taken;
  while (!batches_.empty() && batches_.front().number <= batch) {
    Batch &next = batches_.front();
    taken.dropped_lines += next.dropped_lines;
    for (Entry &entry : next.entries) {
      bytes_ -= entry.text.size() + 1;
      --entries_;
      taken.entries.push_back(std::move(entry));
    }
    // When the batch that was filling goes, the next text starts a new one.
    batches_.pop_front();
  }
  return taken;
}
