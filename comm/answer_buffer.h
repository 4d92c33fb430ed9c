// One request's answer, shared by the worker that receives it and the window
// that shows it, so a long answer is neither copied for every notification
// nor held twice.
//
// The worker appends; the window reads through AnswerText snapshots, each the
// first bytes of the answer at the moment it was posted. The storage is
// reserved whole when the buffer is made and never moves (pages the answer
// does not reach are never touched), and the worker only writes past every
// size it has posted, so a reader needs no lock: the post itself orders the
// writes before the read.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

class AnswerBuffer {
 public:
  explicit AnswerBuffer(std::size_t capacity);
  AnswerBuffer(const AnswerBuffer &) = delete;
  AnswerBuffer &operator=(const AnswerBuffer &) = delete;

  // Worker side. Bytes past the capacity are dropped.
  void Append(std::string_view bytes);
  std::size_t Size() const { return size_; }
  // Bytes before the first NUL: what a text of the answer reaches.
  std::size_t TextSize() const { return nul_ < size_ ? nul_ : size_; }

  // Reader side: only the first bytes a snapshot names.
  const char *Data() const { return bytes_.get(); }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  std::size_t nul_;  // position of the first NUL, or the capacity while there is none
};

// The first Size bytes of a shared answer.
class AnswerText {
 public:
  AnswerText() = default;
  AnswerText(std::shared_ptr<const AnswerBuffer> buffer, std::size_t size)
      : buffer_(std::move(buffer)), size_(size) {}
  // A buffer of its own holding a copy of Text.
  static AnswerText Copy(std::string_view text);

  std::string_view View() const {
    return buffer_ ? std::string_view(buffer_->Data(), size_) : std::string_view();
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // True when this is the same answer as Other, grown or not.
  bool SameAnswer(const AnswerText &other) const { return buffer_ != nullptr && buffer_ == other.buffer_; }

  friend bool operator==(const AnswerText &a, std::string_view b) { return a.View() == b; }

 private:
  std::shared_ptr<const AnswerBuffer> buffer_;
  std::size_t size_ = 0;
};
