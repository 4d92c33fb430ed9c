/*
 * Splices a user name and password into a URL just after its scheme separator.
 */
#include "window/device_info.h"

std::string InsertCredentials(const std::string &url, const std::string &user, const std::string &password) {
  const size_t at = url.find("://");
  if (at == std::string::npos) return url;
  return url.substr(0, at) + "://" + user + ":" + password + "@" + url.substr(at + 3);
}
