/*
 * Pure helpers for the Modbus tab: the request frame, hex-field parsing and the number fields'
 * wheel steps; none keeps state between calls.
 */
#include "window/modbus_request.h"

#include <algorithm>

#include "format/format.h"

// Example: tick 6553500 ms gives 65535 tenths, which wraps to 0.
uint16_t NextModbusTransId(uint64_t tick_ms) { return static_cast<uint16_t>((tick_ms / 100) % 65535); }

std::string ModbusRequestFrame(uint16_t trans_id, uint8_t unit, uint8_t function, uint16_t reg,
                               uint16_t data) {
  std::string frame;
  // Appends the high byte first, so each 16-bit field is big-endian.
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
  // Text already holding a '$' anywhere is kept as is, so "1$2" fails the first-character check
  // below.
  const std::string read = text.find('$') == std::string::npos ? "$" + text : text;
  if (read_text != nullptr) *read_text = read;
  if (read.size() < 2 || read[0] != '$') return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 1; i < read.size(); ++i) {
    const int digit = HexDigitValue(read[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);
    // Checked after every digit, so nine or more significant digits fail; "$FFFFFFFF" passes and
    // reads as -1.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

int WheelStepDown(int value, int maximum) {
  value = std::max(value - 1, 0);
  // Example: value 1, maximum 10 steps to 0, shown as 10.
  return value == 0 ? maximum : value;
}

int WheelStepUp(int value, int maximum) {
  value = std::min(value + 1, maximum);
  return value == maximum ? 0 : value;
}
