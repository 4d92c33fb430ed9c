// The one channel from the device-communication code to the window.
//
// Workers never touch a control and never wait for the GUI thread: they post
// a notification code with an optional payload to the registered target, which
// queues it for the GUI thread. The target keeps the posting order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "comm/answer_buffer.h"

// Window message number of a worker notification (WM_USER + 15).
constexpr int WM_WORKER_NOTIFY = 1039;

enum NotifyCode : int {
  WN_DISCOVERY_ENDED = 10,
  WN_DISCOVERY_STARTED = 11,
  WN_HTTP_SERVER_ENDED = 20,
  WN_HTTP_SERVER_LISTENING = 21,
  WN_TRAP_SERVER_ENDED = 30,
  WN_TRAP_SERVER_STARTED = 31,
  WN_HTTP_GET_ENDED = 40,
  WN_HTTP_GET_STARTED = 41,
  WN_DEVICE_HOSTNAME = 100,
  WN_DEVICE_MAC = 101,
  WN_DEVICE_ADDRESS = 102,
  // After WN_DEVICE_ADDRESS: the reply's address resolves to its sender,
  // whose IPv4 address is the payload; or, as a log line, why it does not.
  WN_DEVICE_SENDER = 103,
  WN_DEVICE_UNCHECKED = 104,
  // The model/firmware worker's outcome, and its end.
  WN_DEVICE_INFO_FAILED = 105,
  WN_DEVICE_MODEL = 106,
  WN_DEVICE_FIRMWARE = 107,
  WN_DEVICE_INFO_ENDED = 108,
  WN_PORT_NO_PERMISSION = 1013,
  WN_LOG_PLAIN = 1024,
  WN_LOG = 1025,
  WN_TRAP_LINE = 1034,
  WN_TRAP_TEXT = 1035,
  WN_STATUS = 1050,
  WN_HTTP_ANSWER = 1075,
  WN_HTTP_ERROR = 1076,
  WN_HTTP_ANSWER_SIZE = 1077,
  WN_PUSH_DATA = 1080,
  WN_PUSH_LOG = 1081,
  WN_PUSH_SIZE = 1088,
  WN_START_HTTP_SERVER = 1089,
  WN_START_TRAP_SERVER = 1090,
  WN_START_SERVERS = 2001,
};

// Nothing, a text (already cut at its first NUL), a signed 32-bit number, or
// the first bytes of a shared answer (also cut at its first NUL), which is
// posted in place of a copy of a growing text.
using NotifyPayload = std::variant<std::monostate, std::string, int32_t, AnswerText>;

// What the window (or a test) implements. Post is called from any thread and
// must only queue the notification, never run it.
class NotifyTarget {
 public:
  virtual ~NotifyTarget() = default;
  virtual void Post(int code, NotifyPayload payload) = 0;
};

// Registers the target every notification goes to ("FormHandle"). Passing
// nullptr clears it: once this returns, no post is in progress and every later
// post is dropped, so the target may be destroyed.
void SetFormHandle(NotifyTarget *target);
bool HasFormHandle();

// Posts a copy of Text up to its first NUL under Code. Without a target
// nothing is copied and nothing is posted.
void PostTextToForm(const std::string &Text, int Code);
// The same for a text the caller gives away: it is cut at its first NUL and
// posted without a copy, which counts for the megabytes of a pushed request.
void PostTextToForm(std::string &&Text, int Code);
// Codes without payload, and codes that carry a byte count.
void PostToForm(int Code);
void PostNumberToForm(int Code, int32_t Number);
// Posts the answer's bytes so far, up to its first NUL, without copying them.
void PostAnswerToForm(const std::shared_ptr<AnswerBuffer> &Answer, int Code);

// The payload's text, or an empty text when it carries none.
const std::string &PayloadText(const NotifyPayload &payload);
// The payload's text or shared answer, or an empty text when it carries neither.
std::string_view PayloadView(const NotifyPayload &payload);
// The payload's number widened with its sign, or 0 when it carries none.
int64_t PayloadNumber(const NotifyPayload &payload);
