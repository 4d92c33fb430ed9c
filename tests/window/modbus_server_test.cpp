// The Modbus tab against a real Modbus TCP server: pymodbus, started from
// tests/peers/modbus_server.py on 127.0.0.1 for each test. Its data are
// documented in that script.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <memory>

#include "support/child_process.h"
#include "support/modbus_tab_driver.h"

namespace {

// Debian's pymodbus belongs to the system interpreter; another python3 may
// come first on PATH.
constexpr char kPython[] = "/usr/bin/python3";
const std::string kServerScript = TEST_SOURCE_DIR "/peers/modbus_server.py";

class ModbusServerTest : public ModbusTabFixture {
 protected:
  void SetUp() override {
    ModbusTabFixture::SetUp();
    if (HasFatalFailure()) return;
    server = std::make_unique<ChildProcess>(std::vector<std::string>{kPython, kServerScript});
    ASSERT_TRUE(server->Started()) << kPython;
    const std::optional<std::string> line = server->ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(line.has_value()) << "modbus_server.py did not report its port; are python3-pymodbus and "
                                     "python3-serial-asyncio installed?";
    const auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), port);
    ASSERT_TRUE(error == std::errc() && end == line->data() + line->size() && port > 0) << *line;
  }
  void TearDown() override {
    server.reset();  // stopped by its pid
    ModbusTabFixture::TearDown();
  }

  // The reply header the server sends back to a request with the fixture's
  // transaction identifier 1F40h, with Length.
  static std::string ReplyHead(int length) {
    return Bytes({0x1F, 0x40, 0, 0, length >> 8, length & 0xFF, 1});
  }

  std::unique_ptr<ChildProcess> server;
  int port = 0;
};

TEST_F(ModbusServerTest, HoldingRegistersInEveryView) {
  const QString views[] = {
      "{65535 65534 16828 0 19301 27766 24946 24832 }",
      "{-2 1102839808 1264938102 1634885888 }",
      // FFFFFFFE is a NaN and 61726100 is too large to round: neither has a value.
      "{-1E-20 23.5 15035510 -1E-20 }",
      "{11111111 11111111 11111111 11111110 01000001 10111100 00000000 00000000 "
      "01001011 01100101 01101100 01110110 01100001 01110010 01100001 00000000 }",
      // The bytes as they are, each NUL run a TAB; the memo shows them as UTF-8.
      "{" +
          QString::fromUtf8("\xFF\xFF\xFF\xFE"
                            "A\xBC\tKelvara\t") +
          "}",
      "{FF FF FF FE 41 BC 00 00 4B 65 6C 76 61 72 61 00}",
  };
  for (int view = 1; view <= 6; ++view) {
    SCOPED_TRACE(view);
    const QStringList lines = Send(port, 3, 1000, 8, view);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Modbus Command: [ 1F 40 00 00 00 06 01 03 03 E8 00 08 ]");
    EXPECT_EQ(lines[1], views[view - 1]);
    EXPECT_TRUE(ui().ModBtn->isEnabled());
  }
  EXPECT_EQ(status_after_click, QString(" Sending Modbus command to 127.0.0.1:%1 ...").arg(port));

  const QStringList text = Send(port, 3, 1004, 4, 5);
  ASSERT_EQ(text.size(), 2);
  EXPECT_EQ(text[1], "{Kelvara\t}");
  const QStringList single = Send(port, 3, 1002, 2, 3);
  ASSERT_EQ(single.size(), 2);
  EXPECT_EQ(single[1], "{23.5 }");
}

TEST_F(ModbusServerTest, WriteSingleCoilAndReadItBack) {
  EXPECT_EQ(Send(port, 1, 16, 8, 4).value(1), "{00000000 }");

  const QStringList write = Send(port, 5, 16, 0xFF00, 1);
  ASSERT_EQ(write.size(), 2);
  EXPECT_EQ(write[0], "Modbus Command: [ 1F 40 00 00 00 06 01 05 00 10 FF 00 ]");
  EXPECT_EQ(write[1], "{65280 }");  // the echoed value, FF00
  EXPECT_EQ(Send(port, 5, 17, 0xFF00, 6).value(1), "{FF 00}");

  EXPECT_EQ(Send(port, 1, 16, 8, 4).value(1), "{00000011 }");
  EXPECT_EQ(Send(port, 5, 16, 0x0000, 1).value(1), "{0 }");
  EXPECT_EQ(Send(port, 1, 16, 8, 4).value(1), "{00000010 }");
}

TEST_F(ModbusServerTest, WriteSingleRegisterAndReadItBack) {
  EXPECT_EQ(Send(port, 3, 1010, 1, 1).value(1), "{0 }");

  const QStringList write = Send(port, 6, 1010, 0x1234, 1);
  ASSERT_EQ(write.size(), 2);
  EXPECT_EQ(write[0], "Modbus Command: [ 1F 40 00 00 00 06 01 06 03 F2 12 34 ]");
  // Function 6 echoes address and value; its data part starts one byte into
  // the address, so the view reads F2 12 and drops the odd last byte.
  EXPECT_EQ(write[1], "{61970 }");
  EXPECT_EQ(Send(port, 6, 1011, 0xFFFF, 6).value(1), "{F3 FF FF}");

  EXPECT_EQ(Send(port, 3, 1010, 2, 1).value(1), "{4660 65535 }");
  EXPECT_EQ(Send(port, 3, 1010, 2, 2).value(1), "{305463295 }");
}

TEST_F(ModbusServerTest, ExceptionRepliesNameTheirCode) {
  struct Case {
    const char *name;
    int function, reg, data;
    int code;
    const char *text;
  } cases[] = {
      {"register beyond the table", 3, 2000, 1, 2, "Illegal data address"},
      {"read running past the table's end", 3, 1010, 8, 2, "Illegal data address"},
      {"coil beyond the table", 5, 100, 0xFF00, 2, "Illegal data address"},
      // A function code no request of the standard has is sent all the same.
      {"function 0", 0, 1000, 1, 1, "Illegal function"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList lines = Send(port, c.function, c.reg, c.data, 1);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], CommandLine(c.function, c.reg, c.data));
    const std::string reply = ReplyHead(3) + Bytes({c.function | 0x80, c.code});
    EXPECT_EQ(lines[1], "Modbus Error: " + Bracketed(reply) + " " + c.text);
    EXPECT_TRUE(ui().ModBtn->isEnabled());
  }
}

TEST_F(ModbusServerTest, PortWhereNothingListensGivesNoData) {
  const uint16_t free_port = FreeLoopbackPort();
  ASSERT_NE(free_port, 0);
  const QStringList lines = Send(free_port, 3, 1000, 8, 1);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "Modbus Command: [ 1F 40 00 00 00 06 01 03 03 E8 00 08 ]");
  EXPECT_EQ(lines[1], "{No Data}");
  EXPECT_TRUE(ui().ModBtn->isEnabled());
  ApplyPosted();
  EXPECT_EQ(window->StatusText(), "TCP connect failed with error code 111 : Connection refused");

  // The server on its own port is still there for the next click.
  EXPECT_EQ(Send(port, 3, 1002, 2, 3).value(1), "{23.5 }");
}

}  // namespace
