#include "window/modbus_request.h"

#include <algorithm>

uint16_t NextModbusTransId(uint64_t tick_ms) { return static_cast<uint16_t>((tick_ms / 100) % 65535); }

std::string ModbusRequestFrame(uint16_t trans_id, uint8_t unit, uint8_t function, uint16_t reg,
                               uint16_t data) {
  const uint8_t bytes[12] = {static_cast<uint8_t>(trans_id >> 8), static_cast<uint8_t>(trans_id),
                             0, 0, 0, 6, unit, function,
                             static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                             static_cast<uint8_t>(data >> 8), static_cast<uint8_t>(data)};
  return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

std::optional<int32_t> ReadHexField(const std::string &text, std::string *read_text) {
  const std::string read = text.find('$') == std::string::npos ? "$" + text : text;
  if (read_text != nullptr) *read_text = read;
  if (read.size() < 2 || read[0] != '$') return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 1; i < read.size(); ++i) {
    const char c = read[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

int WheelStepDown(int value, int maximum) {
  value = std::max(value - 1, 0);
  return value == 0 ? maximum : value;
}

int WheelStepUp(int value, int maximum) {
  value = std::min(value + 1, maximum);
  return value == maximum ? 0 : value;
}
