// A notification target for tests: records every (code, payload) posted by
// any thread, in posting order, with the thread that posted it, and lets the
// test wait for a code.
//
// Construct it to register it as the target; its destructor clears the
// target again, so posts after the test are dropped. Unregister() clears it while
// the recorder stays alive: any post that still reaches it afterwards is
// counted (PostsAfterClear), so a test can show that none does without a
// sanitizer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "comm/notify.h"

struct RecordedNote {
  int code = 0;
  NotifyPayload payload;
  // Only the notes of one thread keep a fixed order among themselves.
  std::thread::id thread;

  // A shared answer counts as the text it names.
  bool HasText() const {
    return std::holds_alternative<std::string>(payload) || std::holds_alternative<AnswerText>(payload);
  }
  std::string Text() const { return std::string(PayloadView(payload)); }
  bool HasNumber() const { return std::holds_alternative<int32_t>(payload); }
  int32_t Number() const { return HasNumber() ? std::get<int32_t>(payload) : 0; }
};

class NotifyRecorder : public NotifyTarget {
 public:
  NotifyRecorder() { SetFormHandle(this); }
  ~NotifyRecorder() override { SetFormHandle(nullptr); }
  NotifyRecorder(const NotifyRecorder &) = delete;
  NotifyRecorder &operator=(const NotifyRecorder &) = delete;

  void Post(int code, NotifyPayload payload) override {
    if (cleared_) ++posts_after_clear_;
    {
      std::lock_guard lock(mutex_);
      notes_.push_back({code, std::move(payload), std::this_thread::get_id()});
    }
    changed_.notify_all();
  }

  std::vector<RecordedNote> Notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
  }

  // The texts posted under Code, in order.
  std::vector<std::string> Texts(int code) const {
    std::vector<std::string> texts;
    for (const auto &note : Notes()) {
      if (note.code == code) texts.push_back(note.Text());
    }
    return texts;
  }

  // The codes posted, in order.
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const auto &note : Notes()) codes.push_back(note.code);
    return codes;
  }

  int Count(int code) const {
    int count = 0;
    for (const auto &note : Notes()) count += note.code == code ? 1 : 0;
    return count;
  }

  // Waits until Code has been posted at least Times times; false when Limit
  // passes first. Limit is a safety net against a hang, not a speed check.
  bool WaitFor(int code, std::chrono::milliseconds limit = std::chrono::seconds(60), int times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      int count = 0;
      for (const auto &note : notes_) count += note.code == code ? 1 : 0;
      return count >= times;
    });
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    notes_.clear();
  }

  // Stops being the target: SetFormHandle(nullptr), as the window does
  // before it goes.
  void Unregister() {
    SetFormHandle(nullptr);
    cleared_ = true;
  }
  int PostsAfterClear() const { return posts_after_clear_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedNote> notes_;
  std::atomic<bool> cleared_{false};
  std::atomic<int> posts_after_clear_{0};
};
