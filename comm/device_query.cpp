/*
 * Builds the status.xml request, reads a module's model and firmware from its answer, and runs
 * that exchange on a worker thread, posting either the connect failure or both parsed values.
 */
#include "comm/device_query.h"

#include <algorithm>

#include "comm/notify.h"
#include "comm/tcp_exchange.h"

namespace {

constexpr int kFirstPieceWaitMs = 1000;

std::string UpperAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
  return text;
}

// Upper-casing keeps every byte position, so an offset found in Upper indexes Answer too;
// "<fwver>1.2</fwver>" gives "1.2".
std::string ValueAfter(const std::string &answer, const std::string &upper, const std::string &tag) {
  const size_t at = upper.find(tag);
  if (at == std::string::npos) return {};
  std::string value = answer.substr(at + tag.size(), 40);
  return value.substr(0, value.find('<'));
}

}  // namespace

std::string StatusXmlRequest(const std::string &user, const std::string &password) {
  return "GET /status.xml?a=" + user + ":" + password + " HTTP/1.1\r\n\r\n";
}

DeviceInfo ParseDeviceInfo(const std::string &answer) {
  const std::string upper = UpperAscii(answer);
  // Tested before the tags, so an unauthorized page gives "?" even if it carries them.
  if (upper.find("401 UNAUTHORIZED") != std::string::npos) return {"?", "?"};
  return {ValueAfter(answer, upper, "<DEVICENAME>"), ValueAfter(answer, upper, "<FWVER>")};
}

TDeviceInfoTH::TDeviceInfoTH(std::string Host, std::string Port, std::string Request)
    : WorkerThread(WN_DEVICE_INFO_ENDED),
      host_(std::move(Host)),
      port_(std::move(Port)),
      request_(std::move(Request)) {}

void TDeviceInfoTH::Execute() {
  const TcpRequestResult result =
      TcpExchange(host_, port_, kFirstPieceWaitMs, request_, kTcpAnswerMaxBytes, TerminateFlag());
  // Only a failed connect is a failure; an empty answer still posts two empty texts.
  if (!result.connected) {
    PostTextToForm(result.connect_failure, WN_DEVICE_INFO_FAILED);
    return;
  }
  const DeviceInfo info = ParseDeviceInfo(result.answer);
  PostTextToForm(info.model, WN_DEVICE_MODEL);
  PostTextToForm(info.firmware, WN_DEVICE_FIRMWARE);
}
