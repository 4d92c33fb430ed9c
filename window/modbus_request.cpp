#include "window/modbus_request.h"

#include <algorithm>

#include "comm/modbus_reply.h"

uint16_t NextModbusTransId(uint64_t tick_ms) { return static_cast<uint16_t>((tick_ms / 100) % 65535); }

std::string ModbusRequestFrame(uint16_t trans_id, uint8_t unit, uint8_t function, uint16_t reg,
                               uint16_t data) {
  std::string frame;
  const auto put16 = [&frame](uint16_t value) {
    frame += static_cast<char>(value >> 8);
    frame += static_cast<char>(value & 0xFF);
  };
  put16(trans_id);
  put16(0);  // protocol identifier
  put16(6);  // length of the rest: unit, function and two 16-bit fields
  frame += static_cast<char>(unit);
  frame += static_cast<char>(function);
  put16(reg);
  put16(data);
  return frame;
}

std::optional<int32_t> ReadHexField(const std::string &text, std::string *read_text) {
  const std::string read = text.find('$') == std::string::npos ? "$" + text : text;
  if (read_text != nullptr) *read_text = read;
  if (read.size() < 2 || read[0] != '$') return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 1; i < read.size(); ++i) {
    const char c = read[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::string ModbusResultText(const std::string &reply, const std::string &view_text) {
  std::string error;
  if (reply.size() > 8 && static_cast<uint8_t>(reply[7]) >= 0x80)
    error = " " + ModbusErrorText(static_cast<uint8_t>(reply[8]));
  // Deliberately odd, and kept so: the error form is chosen by searching the
  // view's text, not by looking at the reply. So a string view whose data
  // happen to read "Modbus Error: " loses its braces (and gains the exception
  // text when byte 8 has the high bit); an exception reply longer than 9
  // bytes goes through the view in braces and its exception text is dropped;
  // and a 9-byte reply without the high bit shows "Modbus Error: " and its
  // dump with nothing after it.
  if (view_text.find("Modbus Error: ") != std::string::npos) return view_text + error;
  return "{" + view_text + "}";
}

int WheelStepDown(int value, int maximum) {
  value = std::max(value - 1, 0);
  return value == 0 ? maximum : value;
}

int WheelStepUp(int value, int maximum) {
  value = std::min(value + 1, maximum);
  return value == maximum ? 0 : value;
}
