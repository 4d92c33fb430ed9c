#include "comm/answer_buffer.h"

#include <algorithm>
#include <cstring>

// new char[] leaves the bytes uninitialised, so the reserve costs address
// space only; make_unique would write every byte.
AnswerBuffer::AnswerBuffer(std::size_t capacity)
    : bytes_(new char[std::max<std::size_t>(capacity, 1)]), capacity_(capacity), nul_(capacity) {}

void AnswerBuffer::Append(std::string_view bytes) {
  const std::size_t take = std::min(bytes.size(), capacity_ - size_);
  if (take == 0) return;
  std::memcpy(bytes_.get() + size_, bytes.data(), take);
  if (nul_ == capacity_) {
    if (const void *nul = std::memchr(bytes_.get() + size_, '\0', take))
      nul_ = static_cast<std::size_t>(static_cast<const char *>(nul) - bytes_.get());
  }
  size_ += take;
}

AnswerText AnswerText::Copy(std::string_view text) {
  auto buffer = std::make_shared<AnswerBuffer>(text.size());
  buffer->Append(text);
  return AnswerText(std::move(buffer), text.size());
}
