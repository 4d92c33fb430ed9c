// DecodeMessage against net-snmp's snmp_parse on the same bytes: a v1 trap,
// a v2c trap and a v3 authPriv (MD5/DES) trap, all written by our encoder.
//
// The two do different work on the v3 message: DecodeMessage derives the
// privacy key from the password for every message (1 MiB of MD5) and does
// not check the MAC; net-snmp keeps the localized keys of its users and
// checks the MAC and the engine time.
#include <benchmark/benchmark.h>

// net-snmp's headers need its configuration first and snmpusm.h last.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmpusm.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>

#include "snmp/berutil.h"
#include "snmp/snmprec.h"

namespace {

const char kEngineHex[] = "80007e99aabbccdd02";

std::string EngineBytes() {
  std::string out;
  for (size_t i = 0; kEngineHex[i] != '\0'; i += 2)
    out += static_cast<char>(std::stoi(std::string(kEngineHex + i, 2), nullptr, 16));
  return out;
}

void AddPayload(TSNMPRec &rec) {
  rec.AddBinding("1.3.6.1.4.1.32473.1.1", "temperature high", BER_OCTSTR);
  rec.AddBinding("1.3.6.1.4.1.32473.1.2", "-5", BER_INT);
  rec.AddBinding("1.3.6.1.4.1.32473.1.3", "3000000000", BER_COUNTER);
  rec.AddBinding("1.3.6.1.4.1.32473.1.6", "10.1.2.3", BER_IPADDR);
}

std::string V1Trap() {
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

void AddV2Header(TSNMPRec &rec) {
  rec.PDUType = PDU_TRAPV2;
  rec.AddBinding("1.3.6.1.2.1.1.3.0", "41169", BER_TIMETICKS);
  rec.AddBinding("1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.4.1.32473.1", BER_OBJID);
  AddPayload(rec);
}

std::string V2cTrap() {
  TSNMPRec rec;
  rec.Version = 1;
  rec.Community = "public";
  AddV2Header(rec);
  return rec.EncodeMessage();
}

std::string V3AuthPrivTrap() {
  TSNMPRec rec;
  rec.Version = 3;
  rec.Flags = TV3Flags::AuthPriv;
  rec.AuthMode = TV3Auth::AuthMD5;
  rec.PrivMode = TV3Priv::PrivDES;
  rec.UserName = "benchuser";
  rec.Password = "authpass-des";
  rec.PrivPassword = "privpass-des";
  rec.AuthEngineID = EngineBytes();
  rec.AuthEngineBoots = 1;
  rec.AuthEngineTime = 100;
  AddV2Header(rec);
  return rec.EncodeMessage();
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
  std::string line = std::string("-e 0x") + kEngineHex + " benchuser MD5 authpass-des DES privpass-des";
  usm_parse_create_usmUser("createUser", line.data());
}

// snmp_parse of one message into a fresh PDU; 0 on success.
int NetSnmpParse(const std::string &message) {
  netsnmp_session session;
  snmp_sess_init(&session);
  netsnmp_pdu *pdu = static_cast<netsnmp_pdu *>(calloc(1, sizeof(netsnmp_pdu)));
  std::string copy = message;  // snmp_parse takes a writable buffer
  const int rc = snmp_parse(nullptr, &session, pdu, reinterpret_cast<u_char *>(copy.data()), copy.size());
  int count = 0;
  for (netsnmp_variable_list *v = pdu->variables; v != nullptr; v = v->next_variable) ++count;
  snmp_free_pdu(pdu);
  return rc == 0 ? count : -1;
}

enum Kind { kV1 = 0, kV2c = 1, kV3AuthPriv = 2 };

const std::string &Message(Kind kind) {
  static const std::string messages[] = {V1Trap(), V2cTrap(), V3AuthPrivTrap()};
  return messages[kind];
}

void Check(Kind kind, int expectedBindings) {
  TSNMPRec rec;
  rec.Password = "authpass-des";
  rec.PrivPassword = "privpass-des";
  if (!rec.DecodeMessage(Message(kind)) || rec.BindingCount() != expectedBindings) {
    std::fprintf(stderr, "DecodeMessage failed on message %d\n", kind);
    std::exit(1);
  }
  InitNetSnmp();
  if (NetSnmpParse(Message(kind)) != expectedBindings) {
    std::fprintf(stderr, "snmp_parse failed on message %d\n", kind);
    std::exit(1);
  }
}

void BM_DecodeMessage(benchmark::State &state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const std::string &message = Message(kind);
  TSNMPRec rec;  // one record for every datagram, as the trap receiver does
  rec.Password = "authpass-des";
  rec.PrivPassword = "privpass-des";
  for (auto _ : state) {
    const bool ok = rec.DecodeMessage(message);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}

void BM_NetSnmpParse(benchmark::State &state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const std::string &message = Message(kind);
  InitNetSnmp();
  for (auto _ : state) {
    const int bindings = NetSnmpParse(message);
    benchmark::DoNotOptimize(bindings);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}

// Arguments: 0 v1 trap, 1 v2c trap, 2 v3 authPriv trap.
BENCHMARK(BM_DecodeMessage)->Arg(kV1)->Arg(kV2c)->Arg(kV3AuthPriv);
BENCHMARK(BM_NetSnmpParse)->Arg(kV1)->Arg(kV2c)->Arg(kV3AuthPriv);

}  // namespace

int main(int argc, char **argv) {
  Check(kV1, 4);
  Check(kV2c, 6);
  Check(kV3AuthPriv, 6);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
