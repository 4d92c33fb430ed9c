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

// The Modbus memo's result line, without its time stamp, from the reply
// bytes and the text the chosen view made of them (FormatModbusReply).
// A view text holding "Modbus Error: " anywhere gives the text as it stands,
// followed by the exception's text when byte 8 of a reply longer than 8 bytes
// has its high bit set; any other view text is shown in braces.
std::string ModbusResultText(const std::string &reply, const std::string &view_text);

// The number fields' wheel steps: down never shows 0 and up never shows the
// maximum; both wrap around instead.
int WheelStepDown(int value, int maximum);
int WheelStepUp(int value, int maximum);
