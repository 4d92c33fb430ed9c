/*
 * Keeps one registered notification target behind a mutex and forwards each post to it through
 * Post, which drops the notification when no target is set. Text posts are cut at their first NUL;
 * answer posts wrap the shared buffer rather than copying it. The accessors read a payload back,
 * falling back to an empty text or zero.
 */
#include "comm/notify.h"

#include <mutex>

namespace {

// The lock only makes clearing the target safe: a post either completes
// before SetFormHandle(nullptr) returns or sees no target at all.
std::mutex target_mutex;
NotifyTarget *form_handle = nullptr;

void Post(int code, NotifyPayload payload) {
  std::lock_guard lock(target_mutex);
  if (form_handle != nullptr) form_handle->Post(code, std::move(payload));
}

}  // namespace

void SetFormHandle(NotifyTarget *target) {
  std::lock_guard lock(target_mutex);
  form_handle = target;
}

bool HasFormHandle() {
  std::lock_guard lock(target_mutex);
  return form_handle != nullptr;
}

void PostTextToForm(const std::string &Text, int Code) {
  // The target may be cleared between this check and Post; Post then drops the text, so the check
  // only saves the copy.
  if (!HasFormHandle()) return;
  // With no NUL, find gives npos and substr keeps the whole text.
  Post(Code, Text.substr(0, Text.find('\0')));
}

void PostTextToForm(std::string &&Text, int Code) {
  if (!HasFormHandle()) return;
  const std::size_t nul = Text.find('\0');
  if (nul != std::string::npos) Text.resize(nul);
  Post(Code, std::move(Text));
}

void PostToForm(int Code) { Post(Code, std::monostate{}); }

void PostNumberToForm(int Code, int32_t Number) { Post(Code, Number); }

void PostAnswerToForm(const std::shared_ptr<AnswerBuffer> &Answer, int Code) {
  // Answer must not be null: it is dereferenced here.
  Post(Code, AnswerText(Answer, Answer->TextSize()));
}

const std::string &PayloadText(const NotifyPayload &payload) {
  // Static so the returned reference outlives the call for payloads without text.
  static const std::string empty;
  const auto *text = std::get_if<std::string>(&payload);
  return text ? *text : empty;
}

std::string_view PayloadView(const NotifyPayload &payload) {
  // A number or empty payload falls through to PayloadText and gives an empty view.
  if (const auto *answer = std::get_if<AnswerText>(&payload)) return answer->View();
  return PayloadText(payload);
}

int64_t PayloadNumber(const NotifyPayload &payload) {
  const auto *number = std::get_if<int32_t>(&payload);
  return number ? *number : 0;
}
