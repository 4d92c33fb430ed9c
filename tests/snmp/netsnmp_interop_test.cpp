// Interoperability with net-snmp, both ways: traps sent by snmptrap are
// received on a loopback socket and decoded; messages we encode are sent to
// an snmptrapd of our own on a free loopback port and must show up in its
// output with the same bindings.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "snmp/berutil.h"
#include "snmp/snmprec.h"
#include "support/child_process.h"
#include "support/hex.h"
#include "support/loopback_peer.h"

namespace {

using namespace std::chrono_literals;

const std::string kEnterprise = "1.3.6.1.4.1.32473";
const std::string kTrapOid = "1.3.6.1.4.1.32473.1";

// net-snmp reads no configuration, MIB or persistent file of the machine.
class NetSnmp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every variable below is built from the scratch directory's path, so the test stops here when
    // there is none.
    ASSERT_FALSE(dir.Path().empty());
    // Handed to every net-snmp child so that its persistent, configuration and home paths all lead
    // into the scratch directory.
    env = {"SNMP_PERSISTENT_DIR=" + dir.File("persist"), "SNMPCONFPATH=" + dir.Path(),
           "MIBS=", "MIBDIRS=" + dir.File("no-mibs"), "HOME=" + dir.Path()};
  }

  ScratchDir dir;
  std::vector<std::string> env;
};

// ---------------------------------------------------------------------------
// snmptrap -> DecodeMessage

struct Expected {
  std::string oid;
  std::string value;
  int32_t type;
};

// The bindings every trap carries after sysUpTime and snmpTrapOID, as
// snmptrap arguments and as we expect to read them back.
const std::vector<std::string> kPayloadArgs = {
    "1.3.6.1.4.1.32473.1.1", "s", "hello world",
    "1.3.6.1.4.1.32473.1.2", "i", "-5",
    "1.3.6.1.4.1.32473.1.3", "c", "3000000000",
    "1.3.6.1.4.1.32473.1.4", "u", "4294967295",
    "1.3.6.1.4.1.32473.1.5", "t", "8640000",
    "1.3.6.1.4.1.32473.1.6", "a", "10.1.2.3",
    "1.3.6.1.4.1.32473.1.7", "o", "1.3.6.1.4.1.32473.99",
    "1.3.6.1.4.1.32473.1.8", "x", "00FF0A",
};
// The decoded form of kPayloadArgs, in the same order because ExpectBindings compares by index;
// the "x" argument becomes the three raw bytes 00 FF 0A, hence the length-taking string
// constructor that keeps the embedded NUL.
const std::vector<Expected> kPayload = {
    {"1.3.6.1.4.1.32473.1.1", "hello world", BER_OCTSTR},
    {"1.3.6.1.4.1.32473.1.2", "-5", BER_INT},
    {"1.3.6.1.4.1.32473.1.3", "3000000000", BER_COUNTER},
    {"1.3.6.1.4.1.32473.1.4", "4294967295", BER_GAUGE},
    {"1.3.6.1.4.1.32473.1.5", "8640000", BER_TIMETICKS},
    {"1.3.6.1.4.1.32473.1.6", "10.1.2.3", BER_IPADDR},
    {"1.3.6.1.4.1.32473.1.7", "1.3.6.1.4.1.32473.99", BER_OBJID},
    {"1.3.6.1.4.1.32473.1.8", std::string("\x00\xFF\x0A", 3), BER_OCTSTR},
};

void ExpectBindings(const TSNMPRec &rec, const std::vector<Expected> &expected) {
  // ASSERT returns from this helper only, so on a count mismatch the loop never runs and BindingAt
  // is never asked for an index past the end.
  ASSERT_EQ(rec.BindingCount(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].oid);
    const TSNMPMib *mib = rec.BindingAt(static_cast<int32_t>(i));
    EXPECT_EQ(mib->OID, expected[i].oid);
    EXPECT_EQ(mib->Value, expected[i].value);
    EXPECT_EQ(mib->ValueType, expected[i].type);
  }
}

// snmptrap builds sysUpTime.0 and snmpTrapOID.0 from its first two trap arguments and puts them
// ahead of the payload: with "12345" and kTrapOid the list starts with TimeTicks 12345 and that
// OID.
std::vector<Expected> V2Bindings() {
  std::vector<Expected> all = {{"1.3.6.1.2.1.1.3.0", "12345", BER_TIMETICKS},
                               {"1.3.6.1.6.3.1.1.4.1.0", kTrapOid, BER_OBJID}};
  all.insert(all.end(), kPayload.begin(), kPayload.end());
  return all;
}

class SnmptrapToDecoder : public NetSnmp {
 protected:
  void SetUp() override {
    NetSnmp::SetUp();
    snmptrap = FindProgram("snmptrap");
    if (snmptrap.empty()) GTEST_SKIP() << "snmptrap (Debian package snmp) is not installed";
    // Bound before any snmptrap runs, so the datagram it sends waits in this socket until Send
    // reads it.
    socket = BoundSocket(SOCK_DGRAM, &port);
    ASSERT_NE(port, 0);
  }

  // Runs snmptrap with the version options, our port, the trap arguments and
  // the payload; returns the datagram it sent.
  std::string Send(const std::vector<std::string> &options, const std::vector<std::string> &trapArgs) {
    std::vector<std::string> argv = {snmptrap};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("127.0.0.1:" + std::to_string(port));
    argv.insert(argv.end(), trapArgs.begin(), trapArgs.end());
    argv.insert(argv.end(), kPayloadArgs.begin(), kPayloadArgs.end());
    std::string output;
    EXPECT_EQ(RunToEnd(argv, &output, env), 0) << output;
    const std::optional<std::string> datagram = ReceiveDatagram(socket.get(), 30s);
    EXPECT_TRUE(datagram) << "no datagram from snmptrap: " << output;
    // On timeout an empty string goes back, so the caller's DecodeMessage fails and reports an
    // empty hex dump.
    return datagram.value_or(std::string());
  }

  std::string snmptrap;
  uint16_t port = 0;
  RawFd socket;
};

TEST_F(SnmptrapToDecoder, V1Trap) {
  const std::string datagram =
      Send({"-v", "1", "-c", "public"}, {kEnterprise, "127.0.0.1", "6", "17", "12345"});
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(datagram)) << ToHex(datagram);
  // The message version field holds 0 for v1, 1 for v2c and 3 for v3.
  EXPECT_EQ(rec.Version, 0);
  EXPECT_EQ(rec.Community, "public");
  EXPECT_EQ(rec.PDUType, PDU_TRAP);
  EXPECT_EQ(rec.OldTrapEnterprise, kEnterprise);
  EXPECT_EQ(rec.OldTrapHost, "127.0.0.1");
  EXPECT_EQ(rec.OldTrapGen, 6);
  EXPECT_EQ(rec.OldTrapSpec, 17);
  EXPECT_EQ(rec.OldTrapTimeTicks, 12345u);
  ExpectBindings(rec, kPayload);
}

TEST_F(SnmptrapToDecoder, V2cTrap) {
  const std::string datagram = Send({"-v", "2c", "-c", "public"}, {"12345", kTrapOid});
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(datagram)) << ToHex(datagram);
  EXPECT_EQ(rec.Version, 1);
  EXPECT_EQ(rec.Community, "public");
  EXPECT_EQ(rec.PDUType, PDU_TRAPV2);
  ExpectBindings(rec, V2Bindings());
}

// One SNMPv3 security setting: the snmptrap options, the flags the decoder must report, and the
// modes and passwords needed to check and decrypt the trap; in EncoderToSnmptrapd, name is also
// the user name and options stays empty.
struct V3Case {
  const char *name;
  std::vector<std::string> options;  // -l and the protocol options
  TV3Flags flags;
  TV3Auth auth;
  TV3Priv priv;
  std::string password;
  std::string privPassword;
};

TEST_F(SnmptrapToDecoder, V3Traps) {
  const std::string engine = "0x80007e9901020304aa";
  const V3Case cases[] = {
      {"noAuthNoPriv",
       {"-l", "noAuthNoPriv"},
       TV3Flags::NoAuthNoPriv,
       TV3Auth::AuthMD5,
       TV3Priv::PrivDES,
       "",
       ""},
      {"authNoPriv MD5",
       {"-l", "authNoPriv", "-a", "MD5", "-A", "authpass-md5"},
       TV3Flags::AuthNoPriv,
       TV3Auth::AuthMD5,
       TV3Priv::PrivDES,
       "authpass-md5",
       ""},
      {"authNoPriv SHA",
       {"-l", "authNoPriv", "-a", "SHA", "-A", "authpass-sha"},
       TV3Flags::AuthNoPriv,
       TV3Auth::AuthSHA1,
       TV3Priv::PrivDES,
       "authpass-sha",
       ""},
      {"authPriv MD5 DES",
       {"-l", "authPriv", "-a", "MD5", "-A", "authpass-des", "-x", "DES", "-X", "privpass-des"},
       TV3Flags::AuthPriv,
       TV3Auth::AuthMD5,
       TV3Priv::PrivDES,
       "authpass-des",
       "privpass-des"},
      {"authPriv SHA AES",
       {"-l", "authPriv", "-a", "SHA", "-A", "authpass-aes", "-x", "AES", "-X", "privpass-aes"},
       TV3Flags::AuthPriv,
       TV3Auth::AuthSHA1,
       TV3Priv::PrivAES,
       "authpass-aes",
       "privpass-aes"},
      {"authPriv SHA DES",
       {"-l", "authPriv", "-a", "SHA", "-A", "authpass-sd", "-x", "DES", "-X", "privpass-sd"},
       TV3Flags::AuthPriv,
       TV3Auth::AuthSHA1,
       TV3Priv::PrivDES,
       "authpass-sd",
       "privpass-sd"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // -e sets the authoritative engine ID and -E the context engine ID, and both are checked below
    // as hex bytes; -n and -u come back as ContextName and UserName.
    std::vector<std::string> options = {"-v", "3",   "-e", engine,    "-E", "0x80007e9905060708",
                                        "-n", "ctx", "-u", "trapuser"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const std::string datagram = Send(options, {"12345", kTrapOid});

    // The decoder gets the same modes and passwords as snmptrap before DecodeMessage, because an
    // authPriv trap is only readable once decrypted.
    TSNMPRec rec;
    rec.AuthMode = c.auth;
    rec.PrivMode = c.priv;
    rec.Password = c.password;
    rec.PrivPassword = c.privPassword;
    ASSERT_TRUE(rec.DecodeMessage(datagram)) << ToHex(datagram);
    EXPECT_EQ(rec.Version, 3);
    EXPECT_EQ(rec.Flags, c.flags);
    EXPECT_EQ(rec.UserName, "trapuser");
    EXPECT_EQ(ToHex(rec.AuthEngineID), "80 00 7E 99 01 02 03 04 AA");
    EXPECT_EQ(ToHex(rec.ContextEngineID), "80 00 7E 99 05 06 07 08");
    EXPECT_EQ(rec.ContextName, "ctx");
    EXPECT_EQ(rec.PDUType, PDU_TRAPV2);
    ExpectBindings(rec, V2Bindings());
    // The MAC is checked first with the right password; changing only Password must then make it
    // fail, which shows the check depends on the localised key.
    if (c.flags != TV3Flags::NoAuthNoPriv) {
      // net-snmp's MAC checks out under our key localisation and HMAC.
      EXPECT_TRUE(rec.VerifyAuthentication(datagram));
      rec.Password = "wrong-password";
      EXPECT_FALSE(rec.VerifyAuthentication(datagram));
    }
    if (c.flags == TV3Flags::AuthPriv) {
      // A receiver without the privacy password cannot decode it.
      TSNMPRec receiver;
      EXPECT_FALSE(receiver.DecodeMessage(datagram));
    }
  }
}

// ---------------------------------------------------------------------------
// EncodeMessage -> snmptrapd

const std::string kOurEngineHex = "80007e99aabbccdd01";

class EncoderToSnmptrapd : public NetSnmp {
 protected:
  void SetUp() override {
    NetSnmp::SetUp();
    const std::string snmptrapd = FindProgram("snmptrapd");
    if (snmptrapd.empty()) GTEST_SKIP() << "snmptrapd (Debian package snmptrapd) is not installed";
    const std::string engine = "0x" + kOurEngineHex;
    // disableAuthorization lets snmptrapd log traps without access rules; each createUser ties one
    // user of the v3 test to kOurEngineHex with that case's protocols and passwords.
    WriteWholeFile(dir.File("snmptrapd.conf"),
                   "disableAuthorization yes\n"
                   "createUser -e " +
                       engine +
                       " nuser\n"
                       "createUser -e " +
                       engine +
                       " muser MD5 authpass-md5\n"
                       "createUser -e " +
                       engine +
                       " suser SHA authpass-sha\n"
                       "createUser -e " +
                       engine +
                       " dpuser MD5 authpass-des DES privpass-des\n"
                       "createUser -e " +
                       engine + " apuser SHA authpass-aes AES privpass-aes\n");
    // snmptrapd's log file; it collects every trap of the test, so lookups find a trap by its own
    // marker.
    output = dir.File("snmptrapd.out");
    // Should another program take the free port before snmptrapd binds
    // it, snmptrapd ends and we try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      trapdPort = FreeLoopbackPort(SOCK_DGRAM);
      ASSERT_NE(trapdPort, 0);
      // -f keeps snmptrapd in the foreground so daemon holds its pid, -Lo logs to the output, -C
      // with -c reads only our configuration, -n skips name lookups and -On prints OIDs
      // numerically, as kV2Shown expects.
      daemon.emplace(std::vector<std::string>{snmptrapd, "-f", "-Lo", "-C", "-c", dir.File("snmptrapd.conf"),
                                              "-n", "-On", "udp:127.0.0.1:" + std::to_string(trapdPort)},
                     output, env);
      ASSERT_TRUE(daemon->Started());
      // The version banner counts as started; if snmptrapd exits first, WaitForOutput returns
      // false at once and the loop tries a new port.
      if (WaitForOutput("NET-SNMP version")) return;
      daemon.reset();
    }
    FAIL() << "snmptrapd did not start: " << ReadWholeFile(output);
  }

  // Stops snmptrapd while the directory it writes into still exists; after a skip the optional is
  // empty and reset does nothing.
  void TearDown() override { daemon.reset(); }

  // Waits up to 30 s for text to appear in snmptrapd's output.
  bool WaitForOutput(const std::string &text) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ReadWholeFile(output).find(text) != std::string::npos) return true;
      // An ended daemon writes nothing more, so waiting out the deadline would only delay the
      // failure.
      if (!daemon->Running()) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The output line that holds marker.
  std::string LineWith(const std::string &marker) {
    const std::string all = ReadWholeFile(output);
    const size_t at = all.find(marker);
    if (at == std::string::npos) return std::string();
    // Unsigned wrap keeps the first line right: with start at npos, end - start - 1 equals end, so
    // substr(0, end) takes that line whole, and with no newline after the marker the rest of the
    // file is taken.
    const size_t start = all.rfind('\n', at);
    const size_t end = all.find('\n', at);
    return all.substr(start == std::string::npos ? 0 : start + 1,
                      end == std::string::npos ? std::string::npos : end - start - 1);
  }

  // These ASSERTs return only from Send; the caller then fails in WaitForOutput.
  void Send(const std::string &message) {
    ASSERT_FALSE(message.empty());
    ASSERT_TRUE(SendDatagram(sender.get(), trapdPort, message));
  }

  std::optional<ChildProcess> daemon;  // stopped by its pid when reset
  uint16_t senderPort = 0;
  // Bound when the fixture is built, so every trap of a test leaves from this one port.
  RawFd sender = BoundSocket(SOCK_DGRAM, &senderPort);
  uint16_t trapdPort = 0;
  std::string output;
};

// The bindings of our v2c and v3 traps, and how snmptrapd -On prints them.
void AddV2Bindings(TSNMPRec &rec, const std::string &marker) {
  // Like a trap from snmptrap, ours starts with sysUpTime.0 and snmpTrapOID.0, followed by the
  // marker string that LineWith looks for.
  rec.AddBinding("1.3.6.1.2.1.1.3.0", "12345", BER_TIMETICKS);
  rec.AddBinding("1.3.6.1.6.3.1.1.4.1.0", kTrapOid, BER_OBJID);
  rec.AddBinding("1.3.6.1.4.1.32473.1.1", marker, BER_OCTSTR);
  rec.AddBinding("1.3.6.1.4.1.32473.1.2", "-5", BER_INT);
  rec.AddBinding("1.3.6.1.4.1.32473.1.3", "3000000000", BER_COUNTER);
  // The text "-1" sent as Gauge32 is printed by snmptrapd as 4294967295, the unsigned 32-bit form
  // of -1.
  rec.AddBinding("1.3.6.1.4.1.32473.1.4", "-1", BER_GAUGE);
  rec.AddBinding("1.3.6.1.4.1.32473.1.6", "10.1.2.3", BER_IPADDR);
  rec.AddBinding("1.3.6.1.4.1.32473.1.7", "1.3.6.1.4.1.32473.99", BER_OBJID);
}

// Each entry is searched for in the one output line that holds the marker, so snmptrapd must print
// every binding of the trap on that line.
const char *kV2Shown[] = {
    ".1.3.6.1.2.1.1.3.0 = Timeticks: (12345) 0:02:03.45",
    ".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.32473.1",
    ".1.3.6.1.4.1.32473.1.2 = INTEGER: -5",
    ".1.3.6.1.4.1.32473.1.3 = Counter32: 3000000000",
    ".1.3.6.1.4.1.32473.1.4 = Gauge32: 4294967295",
    ".1.3.6.1.4.1.32473.1.6 = IpAddress: 10.1.2.3",
    ".1.3.6.1.4.1.32473.1.7 = OID: .1.3.6.1.4.1.32473.99",
};

TEST_F(EncoderToSnmptrapd, V1Trap) {
  TSNMPRec rec;
  rec.Version = 0;
  rec.Community = "public";
  rec.PDUType = PDU_TRAP;
  rec.OldTrapEnterprise = kEnterprise;
  rec.OldTrapHost = "127.0.0.1";
  rec.OldTrapGen = 6;
  rec.OldTrapSpec = 17;
  // 41169 hundredths of a second is 411.69 s, which snmptrapd prints as Uptime: 0:06:51.69.
  rec.OldTrapTimeTicks = 41169;
  rec.AddBinding("1.3.6.1.4.1.32473.1.1", "marker-v1", BER_OCTSTR);
  rec.AddBinding("1.3.6.1.4.1.32473.1.2", "42", BER_INT);
  // A TimeTicks value above 2147483647 must reach snmptrapd unchanged, as (3000000000).
  rec.AddBinding("1.3.6.1.4.1.32473.1.5", "3000000000", BER_TIMETICKS);
  Send(rec.EncodeMessage());
  ASSERT_TRUE(WaitForOutput("marker-v1")) << ReadWholeFile(output);
  const std::string all = ReadWholeFile(output);
  for (const char *shown :
       {"TRAP, SNMP v1, community public",
        ".1.3.6.1.4.1.32473 Enterprise Specific Trap (17) Uptime: 0:06:51.69",
        ".1.3.6.1.4.1.32473.1.1 = STRING: \"marker-v1\"", ".1.3.6.1.4.1.32473.1.2 = INTEGER: 42",
        ".1.3.6.1.4.1.32473.1.5 = Timeticks: (3000000000)"}) {
    EXPECT_NE(all.find(shown), std::string::npos) << shown << "\n" << all;
  }
}

TEST_F(EncoderToSnmptrapd, V2cTrap) {
  TSNMPRec rec;
  rec.Version = 1;
  rec.Community = "public";
  rec.PDUType = PDU_TRAPV2;
  AddV2Bindings(rec, "marker-v2c");
  Send(rec.EncodeMessage());
  ASSERT_TRUE(WaitForOutput("marker-v2c")) << ReadWholeFile(output);
  const std::string line = LineWith("marker-v2c");
  for (const char *shown : kV2Shown) EXPECT_NE(line.find(shown), std::string::npos) << shown << "\n" << line;
}

TEST_F(EncoderToSnmptrapd, V3Traps) {
  const V3Case cases[] = {
      {"nuser", {}, TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5, TV3Priv::PrivDES, "", ""},
      {"muser", {}, TV3Flags::AuthNoPriv, TV3Auth::AuthMD5, TV3Priv::PrivDES, "authpass-md5", ""},
      {"suser", {}, TV3Flags::AuthNoPriv, TV3Auth::AuthSHA1, TV3Priv::PrivDES, "authpass-sha", ""},
      {"dpuser", {}, TV3Flags::AuthPriv, TV3Auth::AuthMD5, TV3Priv::PrivDES, "authpass-des", "privpass-des"},
      {"apuser", {}, TV3Flags::AuthPriv, TV3Auth::AuthSHA1, TV3Priv::PrivAES, "authpass-aes", "privpass-aes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TSNMPRec rec;
    rec.Version = 3;
    rec.PDUType = PDU_TRAPV2;
    rec.Flags = c.flags;
    rec.AuthMode = c.auth;
    rec.PrivMode = c.priv;
    // The case name is also the user name that snmptrapd.conf creates.
    rec.UserName = c.name;
    rec.Password = c.password;
    rec.PrivPassword = c.privPassword;
    // Matches the engine ID that every createUser line names.
    rec.AuthEngineID = Hex(kOurEngineHex);
    rec.AuthEngineBoots = 1;
    rec.AuthEngineTime = 100;
    // Each user gets its own marker because the output file still holds the traps of earlier
    // cases.
    const std::string marker = std::string("marker-") + c.name;
    AddV2Bindings(rec, marker);
    Send(rec.EncodeMessage());
    ASSERT_TRUE(WaitForOutput(marker)) << ReadWholeFile(output);
    const std::string line = LineWith(marker);
    for (const char *shown : kV2Shown)
      EXPECT_NE(line.find(shown), std::string::npos) << shown << "\n" << line;
  }
}

}  // namespace
