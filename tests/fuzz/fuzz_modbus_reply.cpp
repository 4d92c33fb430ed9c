// The Modbus reply views on arbitrary replies. The first byte picks the
// function of the request, the second the view (any value, so the fallback
// dump too), the third the bracket switch; the rest is the reply, at most
// the 260 bytes the exchange keeps.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/modbus_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint8_t function = data[0];
  const uint8_t format = data[1];
  const bool brackets = (data[2] & 1) != 0;
  const std::string reply(reinterpret_cast<const char *>(data + 3), std::min<std::size_t>(size - 3, 260));

  const ModbusView view = ModbusReplyView(reply, function, format, brackets);
  // Hex dumps are the longest views: three characters a byte, brackets and
  // line breaks around them; far less than this.
  if (view.text.size() > 64 * (reply.size() + 16)) std::abort();
  ModbusResultLine(reply, function, format, brackets);
  ModbusWordValue(reply);
  ModbusLongValue(reply);
  ModbusSingleValue(reply);
  if (!reply.empty()) ModbusErrorText(static_cast<uint8_t>(reply[0]));
  return 0;
}
