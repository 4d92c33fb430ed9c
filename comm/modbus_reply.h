// Modbus TCP reply views and exception texts.
//
// The Modbus tab sends one request and hands the reply bytes here, as they
// came: nothing in the reply is validated, so whatever a peer answers is
// shown through the chosen view.
#pragma once

#include <cstdint>
#include <string>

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

// The display text of a reply by ModbusFormat and ModbusFunction: "No Data"
// below 9 bytes, "Modbus Error: " and a bracketed dump for exactly 9 bytes,
// otherwise the chosen view of the data part. Sets HexDumpBrackets for the
// error view (on) and the hex view (off). Never throws.
std::string FormatModbusReply(const std::string &Reply);
