// DumpBer and the OID conversions on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "snmp/berutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  DumpBer(input);

  // Any content reads as dotted text, and that text encodes again to
  // content that reads back the same.
  const std::string text = BerToOIDText(input);
  if (!text.empty() && BerToOIDText(OIDTextToBer(text)) != text) std::abort();
  OIDTextToBer(input);
  return 0;
}
