#include "comm/modbus_reply.h"

#include <bit>
#include <cmath>

#include "format/format.h"

uint8_t ModbusFunction = 0;
uint16_t ModbusRegister = 0;
uint16_t ModbusData = 0;
uint16_t ModbusTransId = 0;
uint8_t ModbusUnitId = 1;
uint8_t ModbusFormat = 0;

namespace {

// The value of a short or unreadable float.
constexpr double kNoSingle = -1E-20;

// Function 5 echoes the output address before the value, so its data part
// starts one byte later than that of every other function.
constexpr uint8_t kWriteSingleCoil = 5;

uint8_t Byte(const std::string &s, std::size_t i) { return static_cast<uint8_t>(s[i]); }

// The first four bytes, most significant first; callers check the length.
uint32_t BigEndian32(const std::string &s) {
  return uint32_t{Byte(s, 0)} << 24 | uint32_t{Byte(s, 1)} << 16 | uint32_t{Byte(s, 2)} << 8 |
         uint32_t{Byte(s, 3)};
}

}  // namespace

std::string ModbusErrorText(int32_t Code) {
  switch (Code) {
    case 1:
      return "Illegal function";
    case 2:
      return "Illegal data address";
    case 3:
      return "Illegal data value";
    case 4:
      return "Slave device failure";
    case 5:
      return "Acknowledge";
    case 6:
      return "Slave device busy";
    case 8:
      return "Memory parity error";
    case 10:
      return "Gateway path unavailable";
    case 11:
      return "Gateway target device failed to respond";
    // From 32 on: the modules' own codes, beyond those of the Modbus standard.
    case 32:
      return "Character Receive Timeout";
    case 33:
      return "Illegal data size";
    case 34:
      return "Illegal Device Address";
    case 35:
      return "Illegal destination address";
    case 36:
      return "Illegal Destination Size";
    case 37:
      return "No Response";
    case 102:
      return "TX Buffer Overrun";
    case 103:
      return "Send Timeout";
    case 107:
      return "Data Size Overrun";
    case 110:
      return "String Overrun";
    case 120:
      return "Invalid Pointer";
    case 150:
      return "CRC Error";
    case 232:
      return "Invalid Memory Address";
    case 233:
      return "Transmition Buffer Too Small";
    default:
      return "Unknown Error";
  }
}

int32_t ModbusWordValue(const std::string &Bytes) {
  if (Bytes.size() >= 2) return Byte(Bytes, 0) * 256 + Byte(Bytes, 1);
  if (Bytes.size() == 1) return Byte(Bytes, 0);
  return -32768;
}

int32_t ModbusLongValue(const std::string &Bytes) {
  if (Bytes.size() < 4) return -1;
  return static_cast<int32_t>(BigEndian32(Bytes));
}

double ModbusSingleValue(const std::string &Bytes) {
  if (Bytes.size() < 4) return kNoSingle;
  const double scaled = static_cast<double>(std::bit_cast<float>(BigEndian32(Bytes))) * 10000;
  // The rounding goes through a signed 64-bit integer; what cannot get there
  // (infinities, NaN, |scaled| >= 2^63) has no value.
  if (!std::isfinite(scaled) || scaled >= 0x1p63 || scaled < -0x1p63) return kNoSingle;
  // Half to even, independent of the FPU's rounding mode. Below 2^52 the
  // subtraction is exact; above it every double is already whole.
  double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2) != 0)) whole += 1;
  return static_cast<double>(static_cast<int64_t>(whole)) * 0.0001;
}

ModbusView ModbusReplyView(const std::string &Reply, uint8_t Function, uint8_t Format, bool Brackets) {
  if (Reply.size() < 9) return {"No Data", Brackets};
  if (Reply.size() == 9) {
    // Nine bytes are taken for an exception reply whatever byte 8 says.
    return {"Modbus Error: " + HexDump(Reply, true), true};
  }

  const std::string data = Reply.substr(Function == kWriteSingleCoil ? 10 : 9);
  std::string text;
  switch (Format) {
    case 1: {  // int16; an odd last byte is dropped unless it is the only one
      std::size_t at = 0;
      do {
        text += std::to_string(ModbusWordValue(data.substr(at, 2))) + " ";
        at += 2;
      } while (at + 2 <= data.size());
      break;
    }
    case 2:    // int32; a last 2 or 3 bytes give -1, a last single byte nothing
    case 3: {  // float32, likewise
      std::size_t at = 0;
      do {
        const std::string item = data.substr(at, 4);
        text +=
            Format == 2 ? std::to_string(ModbusLongValue(item)) : FloatToPlainText(ModbusSingleValue(item));
        text += " ";
        at += 4;
      } while (at + 2 <= data.size());
      break;
    }
    case 4:  // binary
      if (data.empty()) {
        // No first byte to show: the one view conversion that fails.
        return {"Data Convert error: " + HexDump(Reply, Brackets), Brackets};
      }
      for (const char c : data) text += ByteToBin8(static_cast<uint8_t>(c)) + " ";
      break;
    case 5: {  // string: each run of NUL bytes becomes one TAB
      bool afterNul = false;
      for (const char c : data) {
        if (c != '\0') {
          text += c;
          afterNul = false;
        } else if (!afterNul) {
          text += '\t';
          afterNul = true;
        }
      }
      break;
    }
    case 6:  // hex, without brackets; the switch stays off for later dumps
      return {HexDump(data, false), false};
    default:
      text = HexDump(Reply, Brackets);
      break;
  }
  return {text, Brackets};
}

std::string FormatModbusReply(const std::string &Reply) {
  const bool brackets = HexDumpBrackets.load();
  ModbusView view = ModbusReplyView(Reply, ModbusFunction, ModbusFormat, brackets);
  if (view.brackets != brackets) HexDumpBrackets = view.brackets;
  return std::move(view.text);
}

ModbusView ModbusResultLine(const std::string &Reply, uint8_t Function, uint8_t Format, bool Brackets) {
  // The exception code is looked up from the reply's own bytes, whatever the view.
  std::string error;
  if (Reply.size() > 8 && static_cast<uint8_t>(Reply[7]) >= 0x80)
    error = " " + ModbusErrorText(static_cast<uint8_t>(Reply[8]));
  ModbusView view = ModbusReplyView(Reply, Function, Format, Brackets);
  // Deliberately a search in the view's text rather than a look at the reply:
  // the string view of a reply whose data holds "Modbus Error: " is shown
  // like an error, without braces and with the exception text, if any. The
  // window's tests pin this down.
  if (view.text.find("Modbus Error: ") != std::string::npos)
    view.text += error;
  else
    view.text = "{" + view.text + "}";
  return view;
}
