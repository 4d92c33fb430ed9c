// Model and firmware from arbitrary status.xml answers: each at most 40
// bytes and without "<".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/device_query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string answer(reinterpret_cast<const char *>(data), size);
  const DeviceInfo info = ParseDeviceInfo(answer);
  for (const std::string *value : {&info.model, &info.firmware}) {
    if (value->size() > 40 || value->find('<') != std::string::npos) std::abort();
  }
  return 0;
}
