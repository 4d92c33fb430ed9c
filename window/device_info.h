// What the Discovery tab makes of a module's answers and addresses; no widgets.
#pragma once

#include <string>

struct DeviceInfo {
  std::string model;
  std::string firmware;
};

// "GET /status.xml?a=<user>:<password> HTTP/1.1" and an empty line; the
// credentials go in exactly as typed.
std::string StatusXmlRequest(const std::string &user, const std::string &password);

// Model and firmware from a status.xml answer: up to 40 characters after
// <DEVICENAME> and <FWVER> (tags in any letter case), cut at the next "<".
// An answer that says "401 Unauthorized" in any case gives "?" for both;
// a missing tag gives an empty text.
DeviceInfo ParseDeviceInfo(const std::string &answer);

// Url with "user:password@" put after its first "://"; without one it is
// returned unchanged.
std::string InsertCredentials(const std::string &url, const std::string &user, const std::string &password);
