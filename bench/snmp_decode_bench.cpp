// DecodeMessage against net-snmp's snmp_parse on the same bytes, the traps
// net-snmp's snmptrap sent (tests/fuzz/corpus/snmp):
//   0 v1 trap, 1 v2c trap,
//   2 v3 authNoPriv (HMAC-MD5) trap,
//   3 v3 authPriv MD5/DES trap, 4 v3 authPriv SHA/AES trap,
//   5 several different v1 and v2c messages in rotation (traps, get, set,
//     getnext, getbulk, and two traps our encoder wrote), one per iteration.
//
// For the v3 messages our side is DecodeMessage plus VerifyAuthentication on
// one record that holds the user's passwords; net-snmp's side is snmp_parse
// with the user created once, so it keeps the user's localized keys and
// checks the MAC (and the engine time) and decrypts.
#include <benchmark/benchmark.h>

// net-snmp's headers need its configuration first and snmpusm.h last.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmpusm.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "snmp/berutil.h"
#include "snmp/snmprec.h"

namespace {

// The engine and users of tests/fuzz/make_corpus.sh.
const char kEngineHex[] = "80007e9901020304aa";

struct User {
  const char *name;
  TV3Auth auth;
  TV3Priv priv;
  const char *password;
  const char *privPassword;
  const char *netSnmpLine;  // createUser arguments after the engine ID
};

const User kUsers[] = {
    {"muser", TV3Auth::AuthMD5, TV3Priv::PrivDES, "authpass-md5", "", "muser MD5 authpass-md5"},
    {"dpuser", TV3Auth::AuthMD5, TV3Priv::PrivDES, "authpass-des", "privpass-des",
     "dpuser MD5 authpass-des DES privpass-des"},
    {"apuser", TV3Auth::AuthSHA1, TV3Priv::PrivAES, "authpass-aes", "privpass-aes",
     "apuser SHA authpass-aes AES privpass-aes"},
};

std::string Captured(const char *name) {
  const std::string path = std::string(CORPUS_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return bytes;
}

void AddPayload(TSNMPRec &rec) {
  rec.AddBinding("1.3.6.1.4.1.32473.1.1", "temperature high", BER_OCTSTR);
  rec.AddBinding("1.3.6.1.4.1.32473.1.2", "-5", BER_INT);
  rec.AddBinding("1.3.6.1.4.1.32473.1.3", "3000000000", BER_COUNTER);
  rec.AddBinding("1.3.6.1.4.1.32473.1.6", "10.1.2.3", BER_IPADDR);
}

std::string EncodedV1Trap() {
  TSNMPRec rec;
  rec.Version = 0;
  rec.Community = "public";
  rec.PDUType = PDU_TRAP;
  rec.OldTrapEnterprise = "1.3.6.1.4.1.32473";
  rec.OldTrapHost = "10.0.0.7";
  rec.OldTrapGen = 6;
  rec.OldTrapSpec = 17;
  rec.OldTrapTimeTicks = 41169;
  AddPayload(rec);
  return rec.EncodeMessage();
}

std::string EncodedV2cTrap() {
  TSNMPRec rec;
  rec.Version = 1;
  rec.Community = "public";
  rec.PDUType = PDU_TRAPV2;
  rec.AddBinding("1.3.6.1.2.1.1.3.0", "41169", BER_TIMETICKS);
  rec.AddBinding("1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.4.1.32473.1", BER_OBJID);
  AddPayload(rec);
  return rec.EncodeMessage();
}

enum Kind { kV1 = 0, kV2c = 1, kV3Auth = 2, kV3DesPriv = 3, kV3AesPriv = 4, kRotation = 5 };

struct Case {
  std::vector<std::string> messages;
  const User *user = nullptr;  // v3 only
  int bindings = 0;            // of the first message
};

const Case &CaseOf(Kind kind) {
  static const Case cases[] = {
      {{Captured("v1-trap.bin")}, nullptr, 6},
      {{Captured("v2c-trap.bin")}, nullptr, 8},
      {{Captured("v3-md5-trap.bin")}, &kUsers[0], 8},
      {{Captured("v3-md5-des-trap.bin")}, &kUsers[1], 8},
      {{Captured("v3-sha-aes-trap.bin")}, &kUsers[2], 8},
      {{Captured("v1-trap.bin"), Captured("v2c-trap.bin"), Captured("v2c-get.bin"), Captured("v2c-set.bin"),
        Captured("v1-getnext.bin"), Captured("v2c-bulk.bin"), EncodedV1Trap(), EncodedV2cTrap()},
       nullptr,
       6},
  };
  return cases[kind];
}

void InitNetSnmp() {
  static bool done = false;
  if (done) return;
  done = true;
  // No configuration, MIB or persistent file of the machine.
  setenv("SNMPCONFPATH", "/nonexistent", 1);
  setenv("SNMP_PERSISTENT_DIR", "/tmp", 1);
  setenv("MIBS", "", 1);
  setenv("MIBDIRS", "/nonexistent", 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_CONFIG_LOAD, 1);
  init_snmp("snmpdecodebench");
  for (const User &user : kUsers) {
    std::string line = std::string("-e 0x") + kEngineHex + " " + user.netSnmpLine;
    usm_parse_create_usmUser("createUser", line.data());
  }
}

// snmp_parse of one message into a fresh PDU: its binding count, -1 when it
// fails. buffer is scratch space (snmp_parse takes a writable buffer).
int NetSnmpParse(const std::string &message, std::vector<u_char> &buffer) {
  netsnmp_session session;
  snmp_sess_init(&session);
  netsnmp_pdu *pdu = static_cast<netsnmp_pdu *>(calloc(1, sizeof(netsnmp_pdu)));
  buffer.resize(message.size());
  std::memcpy(buffer.data(), message.data(), message.size());
  const int rc = snmp_parse(nullptr, &session, pdu, buffer.data(), buffer.size());
  int count = 0;
  for (netsnmp_variable_list *v = pdu->variables; v != nullptr; v = v->next_variable) ++count;
  snmp_free_pdu(pdu);
  return rc == 0 ? count : -1;
}

void SetCredentials(TSNMPRec &rec, const User *user) {
  if (user == nullptr) return;
  rec.AuthMode = user->auth;
  rec.PrivMode = user->priv;
  rec.Password = user->password;
  rec.PrivPassword = user->privPassword;
}

// Our side of one message: decoding, and for v3 also the MAC check.
bool Decode(TSNMPRec &rec, const std::string &message, const User *user) {
  const bool ok = rec.DecodeMessage(message);
  if (user == nullptr) return ok;
  return ok && rec.VerifyAuthentication(message);
}

void Check(Kind kind) {
  const Case &c = CaseOf(kind);
  TSNMPRec rec;
  SetCredentials(rec, c.user);
  if (!Decode(rec, c.messages[0], c.user) || rec.BindingCount() != c.bindings) {
    std::fprintf(stderr, "DecodeMessage failed on case %d\n", kind);
    std::exit(1);
  }
  InitNetSnmp();
  std::vector<u_char> buffer;
  for (const std::string &message : c.messages) {
    TSNMPRec fresh;
    SetCredentials(fresh, c.user);
    const bool ours = Decode(fresh, message, c.user);
    const int theirs = NetSnmpParse(message, buffer);
    if (!ours || theirs != fresh.BindingCount()) {
      std::fprintf(stderr, "case %d: DecodeMessage %d with %d bindings, snmp_parse %d\n", kind, ours,
                   fresh.BindingCount(), theirs);
      std::exit(1);
    }
  }
}

void BM_DecodeMessage(benchmark::State &state) {
  const Case &c = CaseOf(static_cast<Kind>(state.range(0)));
  TSNMPRec rec;  // one record for every datagram, as the trap receiver does
  SetCredentials(rec, c.user);
  size_t next = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const std::string &message = c.messages[next];
    next = next + 1 == c.messages.size() ? 0 : next + 1;
    const bool ok = Decode(rec, message, c.user);
    benchmark::DoNotOptimize(ok);
    bytes += static_cast<int64_t>(message.size());
  }
  state.SetBytesProcessed(bytes);
}

void BM_NetSnmpParse(benchmark::State &state) {
  const Case &c = CaseOf(static_cast<Kind>(state.range(0)));
  InitNetSnmp();
  std::vector<u_char> buffer;
  size_t next = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const std::string &message = c.messages[next];
    next = next + 1 == c.messages.size() ? 0 : next + 1;
    const int bindings = NetSnmpParse(message, buffer);
    benchmark::DoNotOptimize(bindings);
    bytes += static_cast<int64_t>(message.size());
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_DecodeMessage)->DenseRange(kV1, kRotation);
BENCHMARK(BM_NetSnmpParse)->DenseRange(kV1, kRotation);

}  // namespace

int main(int argc, char **argv) {
  for (int kind = kV1; kind <= kRotation; ++kind) Check(static_cast<Kind>(kind));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
