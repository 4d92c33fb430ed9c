// Modbus TCP reply views and exception texts.
//
// The Modbus tab sends one request and hands the reply bytes here, as they
// came: nothing in the reply is validated, so whatever a peer answers is
// shown through the chosen view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The largest Modbus TCP message (7-byte header, function code, 252 data
// bytes); a reply is never kept past it.
inline constexpr std::size_t kModbusMaxReplyBytes = 260;

// The values of the last Modbus request. Used by the GUI thread only.
extern uint8_t ModbusFunction;   // function code sent; picks where the data part starts
extern uint16_t ModbusRegister;  // start register sent
extern uint16_t ModbusData;      // quantity or value sent
extern uint16_t ModbusTransId;   // transaction identifier sent
extern uint8_t ModbusUnitId;     // unit identifier sent; 1 from start-up on
// Reply view: 1 int16, 2 int32, 3 float32, 4 binary, 5 string, 6 hex;
// any other value dumps the whole reply in hex.
extern uint8_t ModbusFormat;

// Text of a Modbus exception code; "Unknown Error" for a code without one.
std::string ModbusErrorText(int32_t Code);

// Big-endian unsigned 16-bit value of the first two bytes (0 to 65535); one
// byte gives its own value, none gives -32768.
int32_t ModbusWordValue(const std::string &Bytes);

// Big-endian signed 32-bit value of the first four bytes; fewer give -1.
int32_t ModbusLongValue(const std::string &Bytes);

// Big-endian IEEE single of the first four bytes, rounded to four decimals
// (an exact half goes to the even neighbour). Fewer than four bytes, an
// infinity, a NaN, or a value too large to round give -1E-20.
double ModbusSingleValue(const std::string &Bytes);

// A reply's text and the hex-dump bracket switch as the view leaves it.
struct ModbusView {
  std::string text;
  bool brackets = true;
};

// The display text of a reply under view Format for a request of Function,
// with the bracket switch at Brackets: "No Data" below 9 bytes, "Modbus
// Error: " and a bracketed dump for exactly 9 bytes, otherwise the chosen
// view of the data part (see ModbusFormat). The error view turns the switch
// on, the hex view turns it off; the other views dump with it as it is.
// Never throws.
ModbusView ModbusReplyView(const std::string &Reply, uint8_t Function, uint8_t Format, bool Brackets);

// ModbusReplyView of ModbusFunction and ModbusFormat, reading and setting
// HexDumpBrackets.
std::string FormatModbusReply(const std::string &Reply);

// The Modbus tab's result line after its time stamp: the view's text in
// braces, or, when that text holds "Modbus Error: ", the text followed by a
// blank and the exception text of byte 8 if byte 7 has its top bit set.
ModbusView ModbusResultLine(const std::string &Reply, uint8_t Function, uint8_t Format, bool Brackets);
