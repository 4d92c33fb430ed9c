// The Modbus tab's request frame and its hex fields; no widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Transaction identifier for a request sent now: the tick in tenths of a
// second, modulo 65535 (so it never reaches 65535).
uint16_t NextModbusTransId(uint64_t tick_ms);

// MBAP header and PDU: transaction, protocol 0, length 6, unit, function,
// register and quantity-or-value, all big-endian. The same 12 bytes for every
// function code.
std::string ModbusRequestFrame(uint16_t trans_id, uint8_t unit, uint8_t function, uint16_t reg,
                               uint16_t data);

// A hex field's text as the run-time library reads "$" + text: hex digits of
// either case, at most 32 bits, the top half of the range read as negative.
// Empty when the text does not read; *read_text is then what was read
// ("$" alone for an empty field), for the error message.
std::optional<int32_t> ReadHexField(const std::string &text, std::string *read_text);

// The number fields' wheel steps: down never shows 0 and up never shows the
// maximum; both wrap around instead.
int WheelStepDown(int value, int maximum);
int WheelStepUp(int value, int maximum);
