#include "comm/trap_server.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/notify.h"
#include "comm/settings.h"
#include "format/format.h"
#include "receiver_child.h"
#include "support/child_process.h"
#include "support/hex.h"
#include "support/loopback_peer.h"
#include "support/notify_recorder.h"
#include "support/worker_registry.h"

namespace {

using namespace std::chrono_literals;

const std::string kTrapOid = "1.3.6.1.4.1.32473.1";
const std::string kTextOid = "1.3.6.1.4.1.32473.1.1";

// ------------------------------------------------------------ line texts

TEST(UptimeLineTest, Table) {
  struct Case {
    const char *value;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {"6000", "Timestamp: 0d 00:01:00"},
      {"8640000", "Timestamp: 1d 00:00:00"},
      {"1000000000", "Timestamp: 115d 17:46:40"},  // the day count is not padded
      {"1", "Timestamp: 0d 00:00:00"},
      {"0", std::nullopt},
      {"000", std::nullopt},
      // TimeTicks are unsigned 32-bit: the upper half is a time like any other.
      {"2147483648", "Timestamp: 248d 13:13:56"},
      {"4294967295", "Timestamp: 497d 02:27:52"},
      // Not such a number: the line says no time.
      {"4294967296", "Timestamp: 0d 00:00:00"},
      {"99999999999999999999999", "Timestamp: 0d 00:00:00"},
      {"-1", "Timestamp: 0d 00:00:00"},
      {"-6000", "Timestamp: 0d 00:00:00"},
      {"abc", "Timestamp: 0d 00:00:00"},
      {"12a", "Timestamp: 0d 00:00:00"},
      {" 6000", "Timestamp: 0d 00:00:00"},
      {"", "Timestamp: 0d 00:00:00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(UptimeLine(c.value), c.line);
  }
}

TEST(PeerFieldTextTest, LineBreaksBecomeBlanksAndNothingElseChanges) {
  EXPECT_EQ(PeerFieldText("a\r\nMIB: forged\rb\nc"), "a  MIB: forged b c");
  EXPECT_EQ(PeerFieldText(std::string("t\tx\x01\x7F\xFF", 6)), std::string("t\tx\x01\x7F\xFF", 6));
}

// ------------------------------------------------------------ the receiver

// "yyyymmdd-hhnnss.zzz" and a TAB.
bool IsStamp(const std::string &text) {
  if (text.size() != 20 || text[8] != '-' || text[15] != '.' || text[19] != '\t') return false;
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 17, 18}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The text after the leading CR LF and time stamp of a message's first line;
// a marker when the line does not start that way.
std::string AfterStamp(const std::string &line) {
  if (line.size() < 22 || line.substr(0, 2) != "\r\n" || !IsStamp(line.substr(2, 20))) {
    return "<no CR LF and time stamp at the start of: " + line + ">";
  }
  return line.substr(22);
}

// A receiver on a free port, seen through a recorder. Traps are made by
// snmptrap, caught on the test's own socket, and sent on from that socket,
// so the sender's port and the datagram's length are known exactly.
class TrapServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    // net-snmp reads no configuration, MIB or persistent file of the machine.
    env = {"SNMP_PERSISTENT_DIR=" + dir.File("persist"), "SNMPCONFPATH=" + dir.Path(),
           "MIBS=", "MIBDIRS=" + dir.File("no-mibs"), "HOME=" + dir.Path()};
    snmptrap = FindProgram("snmptrap");
    ASSERT_FALSE(snmptrap.empty()) << "snmptrap (Debian package snmp) is not installed";
    relay = BoundSocket(SOCK_DGRAM, &relay_port);
    DebugLog = false;
  }

  void TearDown() override {
    StopTrapServer();
    EXPECT_TRUE(WaitForWorkersToLeave());
    DebugLog = false;
  }

  // Starts the receiver on a free port and waits until it listens.
  void Start() {
    port = FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_NE(port, 0);
    TrapPortText = std::to_string(port);
    ASSERT_TRUE(StartTrapServer());
    ASSERT_TRUE(recorder.WaitFor(WN_STATUS, 30s));
    ASSERT_EQ(recorder.Texts(WN_STATUS).front(), "SNMP Trap listening at UDP port " + TrapPortText);
  }

  // The datagram snmptrap sends for Options (version and security) and Args
  // (uptime or v1 fields, trap OID, bindings).
  std::string Make(const std::vector<std::string> &options, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {snmptrap};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("127.0.0.1:" + std::to_string(relay_port));
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    EXPECT_EQ(RunToEnd(argv, &output, env), 0) << output;
    const std::optional<std::string> datagram = ReceiveDatagram(relay.get(), 30s);
    EXPECT_TRUE(datagram) << "no datagram from snmptrap: " << output;
    return datagram.value_or(std::string());
  }

  std::string V2c(const std::string &uptime, const std::vector<std::string> &bindings = {}) {
    std::vector<std::string> args = {uptime, kTrapOid};
    args.insert(args.end(), bindings.begin(), bindings.end());
    return Make({"-v", "2c", "-c", "public"}, args);
  }

  void Send(const std::string &datagram) { ASSERT_TRUE(SendDatagram(relay.get(), port, datagram)); }

  // The trap memo's lines so far, as the memo shows them: a message's first
  // line keeps its leading CR LF (the memo's empty line before it); any other
  // text is split at its CR LFs.
  std::vector<std::string> MemoLines() const {
    std::vector<std::string> lines;
    for (const std::string &text : recorder.Texts(WN_TRAP_LINE)) {
      if (text.starts_with("\r\n")) {
        lines.push_back(text);
        continue;
      }
      std::size_t start = 0;
      for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
      }
      lines.push_back(text.substr(start));
    }
    return lines;
  }

  // Waits until the memo has Count lines; false after Limit.
  bool WaitForLines(std::size_t count, std::chrono::seconds limit = 60s) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (MemoLines().size() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Sends Datagram and returns the memo lines it gave, Count of them.
  std::vector<std::string> SendAndList(const std::string &datagram, std::size_t count) {
    const std::size_t before = MemoLines().size();
    Send(datagram);
    EXPECT_TRUE(WaitForLines(before + count));
    std::vector<std::string> lines = MemoLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    return lines;
  }

  std::string Header(int version, std::size_t length) const {
    return "Trap v." + std::to_string(version) + " from: 127.0.0.1:" + std::to_string(relay_port) +
           "\tLength: " + std::to_string(length);
  }

  ScratchDir dir;
  std::vector<std::string> env;
  std::string snmptrap;
  NotifyRecorder recorder;
  RawFd relay;
  uint16_t relay_port = 0;
  uint16_t port = 0;
};

TEST_F(TrapServerTest, V2cTrapIsListedLineByLine) {
  Start();
  const std::string trap = V2c("6000", {kTextOid, "s", "hello world", "1.3.6.1.4.1.32473.1.2", "i", "-5"});
  const std::vector<std::string> lines = SendAndList(trap, 6);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(AfterStamp(lines[0]), Header(1, trap.size()));
  EXPECT_EQ(lines[1], "Community: public");
  EXPECT_EQ(lines[2], "Timestamp: 0d 00:01:00");
  EXPECT_EQ(lines[3], "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.32473.1");
  EXPECT_EQ(lines[4], "MIB: 1.3.6.1.4.1.32473.1.1\tData: hello world");
  EXPECT_EQ(lines[5], "MIB: 1.3.6.1.4.1.32473.1.2\tData: -5");
  // The status line names the sender without its port; the receiver answers nothing.
  EXPECT_EQ(recorder.Texts(WN_STATUS).back(), "Trap v.1 from: 127.0.0.1");
  EXPECT_FALSE(ReceiveDatagram(relay.get(), 300ms));
  // The first line, the status, then the rest in one text.
  const std::vector<int> codes = recorder.Codes();
  const std::vector<int> tail(codes.end() - 3, codes.end());
  EXPECT_EQ(tail, (std::vector<int>{WN_TRAP_LINE, WN_STATUS, WN_TRAP_LINE}));
  EXPECT_EQ(recorder.Texts(WN_TRAP_LINE).back(),
            "Community: public\r\nTimestamp: 0d 00:01:00\r\nMIB: 1.3.6.1.6.3.1.1.4.1.0\tData: "
            "1.3.6.1.4.1.32473.1\r\nMIB: 1.3.6.1.4.1.32473.1.1\tData: hello world\r\nMIB: "
            "1.3.6.1.4.1.32473.1.2\tData: -5");
}

TEST_F(TrapServerTest, V1TrapShowsItsVersionAsCarried) {
  Start();
  const std::string trap = Make({"-v", "1", "-c", "public"},
                                {"1.3.6.1.4.1.32473", "127.0.0.1", "6", "17", "6000", kTextOid, "s", "v1"});
  const std::vector<std::string> lines = SendAndList(trap, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(AfterStamp(lines[0]), Header(0, trap.size()));
  EXPECT_EQ(lines[1], "Community: public");
  EXPECT_EQ(lines[2], "MIB: 1.3.6.1.4.1.32473.1.1\tData: v1");
  EXPECT_EQ(recorder.Texts(WN_STATUS).back(), "Trap v.0 from: 127.0.0.1");
}

TEST_F(TrapServerTest, V3TrapsWithoutPrivacyShowTheirNames) {
  Start();
  const std::vector<std::vector<std::string>> levels = {
      {"-l", "noAuthNoPriv"},
      {"-l", "authNoPriv", "-a", "MD5", "-A", "authpass-md5"},
      {"-l", "authNoPriv", "-a", "SHA", "-A", "authpass-sha"},
  };
  for (const auto &level : levels) {
    SCOPED_TRACE(level[1]);
    std::vector<std::string> options = {"-v", "3",   "-e", "0x80007e9901020304aa",
                                        "-n", "ctx", "-u", "trapuser"};
    options.insert(options.end(), level.begin(), level.end());
    const std::string trap = Make(options, {"8640000", kTrapOid, kTextOid, "s", "v3"});
    const std::vector<std::string> lines = SendAndList(trap, 5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(AfterStamp(lines[0]), Header(3, trap.size()));
    EXPECT_EQ(lines[1], "Context Name: ctx\tUser Name: trapuser");
    EXPECT_EQ(lines[2], "Timestamp: 1d 00:00:00");
    EXPECT_EQ(lines[3], "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.32473.1");
    EXPECT_EQ(lines[4], "MIB: 1.3.6.1.4.1.32473.1.1\tData: v3");
    EXPECT_EQ(recorder.Texts(WN_STATUS).back(), "Trap v.3 from: 127.0.0.1");
  }
}

TEST_F(TrapServerTest, V3TrapWithPrivacyIsNotDecodedAndTheReceiverGoesOn) {
  Start();
  const std::string secret =
      Make({"-v", "3", "-e", "0x80007e9901020304aa", "-u", "trapuser", "-l", "authPriv", "-a", "SHA", "-A",
            "authpass-sha", "-x", "AES", "-X", "privpass-aes"},
           {"6000", kTrapOid, kTextOid, "s", "secret"});
  std::vector<std::string> lines = SendAndList(secret, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(AfterStamp(lines[0]),
            "Trap from: 127.0.0.1\tLength: " + std::to_string(secret.size()) + " - NOT Decoded!");
  // Nothing for the status line.
  EXPECT_EQ(recorder.Texts(WN_STATUS).size(), 1u);

  const std::string good = V2c("6000");
  lines = SendAndList(good, 4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(AfterStamp(lines[0]), Header(1, good.size()));
  EXPECT_TRUE(TrapServerRunning());
  EXPECT_EQ(recorder.Count(WN_TRAP_SERVER_ENDED), 0);
}

TEST_F(TrapServerTest, UptimeBindingBecomesATimestampLine) {
  Start();
  struct Case {
    const char *uptime;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {"6000", "Timestamp: 0d 00:01:00"},
      {"8640000", "Timestamp: 1d 00:00:00"},
      {"1000000000", "Timestamp: 115d 17:46:40"},
      {"4294967295", "Timestamp: 497d 02:27:52"},
      {"0", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.uptime);
    const std::string trap = V2c(c.uptime);
    const std::vector<std::string> lines = SendAndList(trap, c.line ? 4 : 3);
    ASSERT_EQ(lines.size(), c.line ? 4u : 3u);
    EXPECT_EQ(AfterStamp(lines[0]), Header(1, trap.size()));
    if (c.line) {
      EXPECT_EQ(lines[2], *c.line);
    }
    EXPECT_EQ(lines.back(), "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.32473.1");
  }

  // An uptime binding whose value is not a number: a v1 trap carries only the
  // bindings it is given, so it can hold one of any type.
  const std::string trap = Make({"-v", "1", "-c", "public"}, {"1.3.6.1.4.1.32473", "127.0.0.1", "6", "1", "0",
                                                              "1.3.6.1.2.1.1.3.0", "s", "soon"});
  const std::vector<std::string> lines = SendAndList(trap, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Timestamp: 0d 00:00:00");
}

TEST_F(TrapServerTest, LineBreaksInPeerFieldsCannotMakeLines) {
  Start();
  const std::string trap = Make({"-v", "2c", "-c", "pub\r\nlic"},
                                {"0", kTrapOid, kTextOid, "s", "x\r\nMIB: 1.2.3\tData: forged\n"});
  const std::vector<std::string> lines = SendAndList(trap, 4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Community: pub  lic");
  EXPECT_EQ(lines[3], "MIB: 1.3.6.1.4.1.32473.1.1\tData: x  MIB: 1.2.3\tData: forged ");

  const std::string v3 =
      Make({"-v", "3", "-e", "0x80007e9901020304aa", "-n", "c\rx", "-u", "u\ns", "-l", "noAuthNoPriv"},
           {"0", kTrapOid});
  const std::vector<std::string> v3_lines = SendAndList(v3, 3);
  ASSERT_EQ(v3_lines.size(), 3u);
  EXPECT_EQ(v3_lines[1], "Context Name: c x\tUser Name: u s");
}

TEST_F(TrapServerTest, AValueIsShownUpToItsFirstNulAndTheLinesAfterItStay) {
  Start();
  const std::string trap = V2c("0", {kTextOid, "x", "41 00 42", "1.3.6.1.4.1.32473.1.2", "s", "after",
                                     "1.3.6.1.4.1.32473.1.3", "x", "00"});
  const std::vector<std::string> lines = SendAndList(trap, 6);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "MIB: 1.3.6.1.4.1.32473.1.1\tData: A");
  EXPECT_EQ(lines[4], "MIB: 1.3.6.1.4.1.32473.1.2\tData: after");
  EXPECT_EQ(lines[5], "MIB: 1.3.6.1.4.1.32473.1.3\tData: ");
}

// The first sub-identifier holds the first two arcs as 40 x + y: bytes 27,
// 28, 4F and 50 are 0.39, 1.0, 1.39 and 2.0, as names and as values.
TEST_F(TrapServerTest, FirstArcsOnEitherSideOfTheirBoundaries) {
  Start();
  const std::string trap =
      Hex("30 3C 02 01 01 04 06 70 75 62 6C 69 63"  // v2c, community "public"
          " A7 2F 02 01 01 02 01 00 02 01 00 30 24"
          " 30 07 06 01 27 06 02 4F 05"    // 0.39 = 1.39.5
          " 30 07 06 01 28 06 02 50 05"    // 1.0 = 2.0.5
          " 30 07 06 01 4F 06 02 27 05"    // 1.39 = 0.39.5
          " 30 07 06 01 50 06 02 28 05");  // 2.0 = 1.0.5
  const std::vector<std::string> lines = SendAndList(trap, 6);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(AfterStamp(lines[0]), Header(1, 62));
  EXPECT_EQ(lines[1], "Community: public");
  EXPECT_EQ(lines[2], "MIB: 0.39\tData: 1.39.5");
  EXPECT_EQ(lines[3], "MIB: 1.0\tData: 2.0.5");
  EXPECT_EQ(lines[4], "MIB: 1.39\tData: 0.39.5");
  EXPECT_EQ(lines[5], "MIB: 2.0\tData: 1.0.5");
}

TEST_F(TrapServerTest, PlainTextIsNotDecoded) {
  Start();
  const std::vector<std::string> lines = SendAndList("hello world\n", 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(AfterStamp(lines[0]), "Trap from: 127.0.0.1\tLength: 12 - NOT Decoded!");
  EXPECT_EQ(recorder.Texts(WN_STATUS).size(), 1u);  // only the listening line
  EXPECT_EQ(recorder.Count(WN_LOG), 0);
}

TEST_F(TrapServerTest, EmptyDatagramGivesNoLineAndDoesNotBlockTheNext) {
  Start();
  Send("");
  Send("");
  const std::string trap = V2c("6000");
  const std::vector<std::string> lines = SendAndList(trap, 4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(AfterStamp(lines[0]), Header(1, trap.size()));
  // The empty ones were taken first and listed nothing.
  EXPECT_EQ(MemoLines().size(), 4u);
}

TEST_F(TrapServerTest, MalformedDatagramsNeverEndTheReceiver) {
  Start();
  const std::string trap = V2c("6000", {kTextOid, "s", "hello world"});
  std::vector<std::string> bad;
  for (std::size_t cut = 1; cut < trap.size(); cut += 3) bad.push_back(trap.substr(0, cut));
  uint32_t seed = 12345;
  for (int i = 0; i < 200; ++i) {
    std::string mutated = trap;
    for (int flips = 0; flips < 4; ++flips) {
      seed = seed * 1103515245u + 12345u;
      mutated[(seed >> 8) % mutated.size()] = static_cast<char>(seed >> 24);
    }
    bad.push_back(mutated);
  }
  bad.push_back(std::string("\x30\x84\xFF\xFF\xFF\xFF", 6));
  bad.push_back(std::string(65000, '\x30'));
  for (const auto &datagram : bad) Send(datagram);

  // Whatever those gave, a good trap after them is listed in full.
  Send(trap);
  Send("end");
  std::vector<std::string> lines;
  for (int waited = 0; waited < 600; ++waited) {
    lines = MemoLines();
    if (!lines.empty() && lines.back().ends_with("\tLength: 3 - NOT Decoded!")) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(lines.back().ends_with("\tLength: 3 - NOT Decoded!"));
  const std::vector<std::string> tail(lines.end() - 6, lines.end() - 1);
  EXPECT_EQ(AfterStamp(tail[0]), Header(1, trap.size()));
  EXPECT_EQ(tail[4], "MIB: 1.3.6.1.4.1.32473.1.1\tData: hello world");
  EXPECT_TRUE(TrapServerRunning());
  EXPECT_EQ(recorder.Count(WN_TRAP_SERVER_ENDED), 0);
}

TEST_F(TrapServerTest, BurstWaitsInTheKernelUntilListed) {
  // Far more than a socket's default buffer holds, sent at once.
  Start();
  const std::string trap = V2c("6000");
  constexpr int kBurst = 2000;
  for (int i = 0; i < kBurst; ++i) Send(trap);
  EXPECT_TRUE(WaitForLines(kBurst * 4, 120s));
  EXPECT_EQ(MemoLines().size(), kBurst * 4u);
}

TEST_F(TrapServerTest, DebugLinesFollowTheSwitch) {
  DebugLog = true;
  Start();
  // The memo starts again from the listening line.
  EXPECT_EQ(recorder.Texts(WN_TRAP_TEXT),
            std::vector<std::string>{"SNMP Trap listening at UDP port " + TrapPortText});
  SendAndList(std::string("hi\t\x07", 4), 1);
  EXPECT_EQ(
      recorder.Texts(WN_LOG),
      (std::vector<std::string>{"SNMP Trap thread started...",
                                "SNMP Trap from: 127.0.0.1:" + std::to_string(relay_port) + "  Length: 4",
                                "[hi  ]", "Decode failed! Raw data: [ 68 69 09 07 ]"}));

  // Off again: the next datagram gives its line and no debug line.
  DebugLog = false;
  SendAndList("x", 1);
  EXPECT_EQ(recorder.Count(WN_LOG), 4);

  DebugLog = true;
  StopTrapServer();
  ASSERT_TRUE(recorder.WaitFor(WN_TRAP_SERVER_ENDED, 30s));
  const std::vector<int> codes = recorder.Codes();
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[codes.size() - 2], WN_LOG);
  EXPECT_EQ(recorder.Texts(WN_LOG).back(), "SNMP Trap thread stopped.");
  EXPECT_EQ(codes.back(), WN_TRAP_SERVER_ENDED);
}

TEST_F(TrapServerTest, WithoutDebugLogTheMemoKeepsItsLines) {
  Start();
  EXPECT_EQ(recorder.Count(WN_TRAP_TEXT), 0);
  EXPECT_EQ(recorder.Codes().front(), WN_TRAP_SERVER_STARTED);
}

TEST_F(TrapServerTest, StopEndsTheReceiverAndItCanStartAgain) {
  Start();
  // A second start while one runs starts nothing.
  EXPECT_FALSE(StartTrapServer());
  StopTrapServer();
  ASSERT_TRUE(recorder.WaitFor(WN_TRAP_SERVER_ENDED, 30s));
  // The receiver counts as ended before its end code is posted.
  for (int waited = 0; waited < 3000 && TrapServerRunning(); ++waited) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(TrapServerRunning());
  EXPECT_EQ(recorder.Count(WN_TRAP_SERVER_STARTED), 1);
  StopTrapServer();  // none runs: nothing happens
  EXPECT_EQ(recorder.Codes().back(), WN_TRAP_SERVER_ENDED);

  // The port is free again at once.
  recorder.Clear();
  ASSERT_TRUE(StartTrapServer());
  ASSERT_TRUE(recorder.WaitFor(WN_STATUS, 30s));
  EXPECT_EQ(recorder.Texts(WN_STATUS).front(), "SNMP Trap listening at UDP port " + TrapPortText);
  const std::string trap = V2c("6000");
  EXPECT_EQ(AfterStamp(SendAndList(trap, 4).front()), Header(1, trap.size()));
}

TEST_F(TrapServerTest, PortInUseEndsTheRunWithError98) {
  // The holder allows address reuse itself: the receiver must still not share the port.
  RawFd holder(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  ASSERT_EQ(setsockopt(holder.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
  const sockaddr_in any = LoopbackAddress(0, "0.0.0.0");
  ASSERT_EQ(bind(holder.get(), reinterpret_cast<const sockaddr *>(&any), sizeof any), 0);
  TrapPortText = std::to_string(LocalPort(holder.get()));

  ASSERT_TRUE(StartTrapServer());
  ASSERT_TRUE(recorder.WaitFor(WN_TRAP_SERVER_ENDED, 30s));
  const std::string line = "SNMP Trap failed with error code: 98 : Address already in use";
  EXPECT_EQ(recorder.Codes(),
            (std::vector<int>{WN_TRAP_SERVER_STARTED, WN_LOG, WN_STATUS, WN_TRAP_SERVER_ENDED}));
  EXPECT_EQ(recorder.Texts(WN_LOG), std::vector<std::string>{line});
  EXPECT_EQ(recorder.Texts(WN_STATUS), std::vector<std::string>{line});
}

// ------------------------------------------- another user, another namespace

TEST(TrapServerRightsTest, PrivilegedPortAsOrdinaryUserFailsWith13) {
  const std::string line = "SNMP Trap failed with error code: 13 : Permission denied";
  EXPECT_EQ(RunReceiverAsOrdinaryUser({"trap", "162"}),
            (std::vector<std::string>{"31\t", "1025\t" + line, "1050\t" + line, "1013\t", "30\t"}));
}

TEST(TrapServerRightsTest, SmallerGrantedBufferIsLogged) {
  // An ordinary user gets at most the system's rmem_max; ask for more.
  const std::string rmem_max_text = ReadWholeFile("/proc/sys/net/core/rmem_max");
  const long long rmem_max = std::atoll(rmem_max_text.c_str());
  ASSERT_GT(rmem_max, 0);
  const long long asked = std::max(64LL * 1024 * 1024, rmem_max * 2);
  ASSERT_LE(asked, 1LL << 30);
  const std::vector<std::string> lines = RunReceiverAsOrdinaryUser({"trap", "5162", std::to_string(asked)});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "31\t");
  EXPECT_EQ(lines[1], "1025\tSNMP Trap receive buffer is " + std::to_string(rmem_max) + " bytes, " +
                          std::to_string(asked) + " asked: a burst of traps may be lost");
  EXPECT_EQ(lines[2], "1050\tSNMP Trap listening at UDP port 5162");
  EXPECT_EQ(lines[3], "30\t");
}

}  // namespace
