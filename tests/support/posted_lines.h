// A notification target that counts the posts and the lines posted under
// each code (a text holding CR LF, CR or LF counts as several, as a memo
// splits it) and then hands every post on to the target that was registered before it,
// which it registers again when it goes.
#pragma once

#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

#include "comm/notify.h"

class PostedLines : public NotifyTarget {
 public:
  explicit PostedLines(NotifyTarget &next) : next_(next) { SetFormHandle(this); }
  ~PostedLines() override { SetFormHandle(&next_); }
  PostedLines(const PostedLines &) = delete;
  PostedLines &operator=(const PostedLines &) = delete;

  void Post(int code, NotifyPayload payload) override {
    const std::string &text = PayloadText(payload);
    long lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      if (text[i] == '\r' || text[i] == '\n') ++lines;
    }
    {
      std::lock_guard lock(mutex_);
      counts_[code] += lines;
      ++posts_of_[code];
      ++posts_;
    }
    next_.Post(code, std::move(payload));
  }
  // Lines posted under any of Codes.
  long Lines(std::initializer_list<int> codes) {
    std::lock_guard lock(mutex_);
    long sum = 0;
    for (int code : codes) sum += counts_[code];
    return sum;
  }
  long Posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  // Posts under Code.
  long Posts(int code) {
    std::lock_guard lock(mutex_);
    return posts_of_[code];
  }

 private:
  NotifyTarget &next_;
  std::mutex mutex_;
  std::map<int, long> counts_;
  std::map<int, long> posts_of_;
  long posts_ = 0;
};
