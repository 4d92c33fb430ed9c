#include "window/device_info.h"

#include "format/format.h"

namespace {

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
  const std::string upper = AsciiUpper(answer);
  if (upper.find("401 UNAUTHORIZED") != std::string::npos) return {"?", "?"};
  return {ValueAfter(answer, upper, "<DEVICENAME>"), ValueAfter(answer, upper, "<FWVER>")};
}

std::string InsertCredentials(const std::string &url, const std::string &user, const std::string &password) {
  const size_t at = url.find("://");
  if (at == std::string::npos) return url;
  return url.substr(0, at) + "://" + user + ":" + password + "@" + url.substr(at + 3);
}
