// A module's model and firmware: the status.xml request, what is read from
// its answer, and the worker that asks one module.
#pragma once

#include <string>

#include "comm/worker.h"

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

// Asks one module for its status.xml with the window's exchange (its bounds,
// a 1000 ms wait for the first bytes) and posts the outcome: the connect
// failure's status line as WN_DEVICE_INFO_FAILED, or WN_DEVICE_MODEL then
// WN_DEVICE_FIRMWARE (both empty when no answer came). WN_DEVICE_INFO_ENDED
// comes last.
class TDeviceInfoTH : public WorkerThread {
 public:
  TDeviceInfoTH(std::string Host, std::string Port, std::string Request);

 protected:
  void Execute() override;

 private:
  const std::string host_;
  const std::string port_;
  const std::string request_;
};
