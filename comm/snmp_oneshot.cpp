/*
 * Turns the SNMP client into one-call tasks: each builds a query on a new TSNMPSend (or on the
 * caller's client, in GetNextStep), sends it and copies the reply into out parameters.
 * SnmpWalkTable repeats GetNextStep on one client, so request IDs keep climbing, and groups the
 * values into rows by the OID part after the first arc below the base. WalkCellText and OidAfter
 * hold the walk's text and ordering rules.
 */
#include "comm/snmp_oneshot.h"

#include <algorithm>

#include "snmp/berutil.h"

namespace {

// A byte from 0 to 8 or 10 to 31 anywhere, except one zero byte at the end
// (a C-style terminator some agents send). TAB, 127 and high bytes do not count.
bool HasControlByte(const std::string &value) {
  size_t end = value.size();
  // Only one trailing zero is dropped: "ab\0" counts as clean, but "a\0b" and "ab\0\0" do not.
  if (end > 0 && value[end - 1] == '\0') --end;
  return std::any_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
    const auto byte = static_cast<uint8_t>(c);
    // Values 0 to 31 except 9 match, so LF and CR also turn a value into hex.
    return byte < 32 && byte != 9;
  });
}

std::string LowerHex(const std::string &value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size() * 2);
  for (const char c : value) {
    const auto byte = static_cast<uint8_t>(c);
    // The high nibble comes first, so byte 0x1F becomes "1f" and a 3-byte value becomes 6
    // characters.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace

std::string WalkCellText(const std::string &Value) {
  const std::string text = HasControlByte(Value) ? LowerHex(Value) : Value;
  std::string cell = "\"";
  for (const char c : text) {
    // Quotes are doubled CSV-style: a"b becomes "a""b". Hex text has no quotes, so a hexed value
    // is only wrapped.
    if (c == '"') cell += '"';
    cell += c;
  }
  cell += '"';
  return cell;
}

bool OidAfter(const std::string &After, const std::string &Before) {
  std::string after = After;
  std::string before = Before;
  while (!after.empty() || !before.empty()) {
    // A side that runs out first comes first. With After 1.3.6 and Before 1.3, the arcs 1 and 3
    // match, then Before is empty, so the result is true.
    if (after.empty()) return false;
    if (before.empty()) return true;
    const uint32_t a = TakeArc(after);
    const uint32_t b = TakeArc(before);
    if (a != b) return a > b;
  }
  // Both ran out together: equal OIDs, so not after.
  return false;
}

bool SnmpGetValue(const std::string &OID, const std::string &Community, const std::string &SNMPHost,
                  std::string &Value) {
  TSNMPSend snmp;
  snmp.Query().Reset();
  snmp.Query().Community = Community;
  snmp.Query().PDUType = PDU_GET;
  snmp.Query().AddBinding(OID, "", BER_NULL);
  snmp.TargetHost = SNMPHost;
  const bool result = snmp.Request();
  // Value is emptied even on failure, so a caller never sees an earlier value.
  Value.clear();
  if (result) Value = snmp.Reply().FindBindingValue(OID);
  return result;
}

bool SnmpSetValue(const std::string &OID, const std::string &Community, const std::string &SNMPHost,
                  const std::string &Value, int32_t ValueType) {
  TSNMPSend snmp;
  snmp.Query().Reset();
  snmp.Query().Community = Community;
  snmp.Query().PDUType = PDU_SET;
  snmp.Query().AddBinding(OID, Value, ValueType);
  snmp.TargetHost = SNMPHost;
  return snmp.Request();
}

bool GetNextStep(TSNMPSend &SNMPSend, std::string &OID, const std::string &Community, std::string &Value) {
  TSNMPRec &query = SNMPSend.Query();
  query.Reset();
  // Reset keeps the ID and the encoding adds one more: steps go up by 2.
  query.ID = static_cast<int32_t>(static_cast<uint32_t>(query.ID) + 1);
  query.Community = Community;
  query.PDUType = PDU_GETNEXT;
  query.AddBinding(OID, "", BER_NULL);
  const bool result = SNMPSend.Request();
  Value.clear();
  // A successful reply can still carry no bindings; OID then stays as asked, which SnmpWalkTable
  // treats as no progress.
  if (result && SNMPSend.Reply().BindingCount() > 0) {
    const TSNMPMib *first = SNMPSend.Reply().BindingAt(0);
    OID = first->OID;
    Value = first->Value;
  }
  return result;
}

bool SnmpGetNextValue(std::string &OID, const std::string &Community, const std::string &SNMPHost,
                      std::string &Value) {
  TSNMPSend snmp;
  snmp.TargetHost = SNMPHost;
  return GetNextStep(snmp, OID, Community, Value);
}

bool SnmpWalkTable(const std::string &BaseOID, const std::string &Community, const std::string &SNMPHost,
                   std::vector<std::string> &Value) {
  Value.clear();
  TSNMPSend snmp;
  snmp.TargetHost = SNMPHost;
  std::vector<std::string> rowKeys;
  // The trailing dot keeps sibling subtrees out. With base 1.3.6.1.2, the OID 1.3.6.1.20.1 does
  // not match.
  const std::string prefix = BaseOID + ".";
  std::string oid = BaseOID;
  bool ok = false;
  for (;;) {
    const std::string asked = oid;
    std::string value;
    ok = GetNextStep(snmp, oid, Community, value);
    if (!ok) break;
    // An agent at the end of its view may answer with an error and the OID
    // it was asked for; asking again would never end.
    const TSNMPRec &reply = snmp.Reply();
    if (reply.ErrorStatus != 0 || reply.BindingCount() == 0 || !OidAfter(oid, asked)) break;
    if (oid.compare(0, prefix.size(), prefix) != 0) break;
    const std::string rest = oid.substr(prefix.size());
    const size_t dot = rest.find('.');
    // With base 1.3.6.1.2.1.2.2.1 and OID ...2.2.1.2.5, rest is "2.5" and the row key is "5". An
    // OID with only one arc below the base gets the empty key, so all such OIDs share one row.
    const std::string rowKey = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
    const auto found = std::find(rowKeys.begin(), rowKeys.end(), rowKey);
    // For a new key, row equals the old size of rowKeys, which is the index of the line pushed
    // next.
    const size_t row = static_cast<size_t>(found - rowKeys.begin());
    if (found == rowKeys.end()) {
      rowKeys.push_back(rowKey);
      Value.emplace_back();
    }
    std::string &line = Value[row];
    if (!line.empty()) line += ',';
    line += WalkCellText(value);
  }
  // A walk that stops at a foreign OID or an error reply still returns true; only a failed step
  // returns false.
  return ok;
}

bool SnmpGetTableCell(const std::string &BaseOID, const std::string &RowID, const std::string &ColID,
                      const std::string &Community, const std::string &SNMPHost, std::string &Value) {
  return SnmpGetValue(BaseOID + "." + ColID + "." + RowID, Community, SNMPHost, Value);
}

int32_t SnmpSendV1Trap(const std::string &SNMPHost, const std::string &Agent, const std::string &Enterprise,
                       const std::string &Community, int32_t Generic, int32_t Specific, uint32_t TimeStamp,
                       const std::string &MIBName, const std::string &MIBValue, int32_t MIBType) {
  TSNMPSend snmp;
  snmp.TargetHost = SNMPHost;
  // Traps go to the standard trap port, not 161.
  snmp.TargetPort = "162";
  TSNMPRec &query = snmp.Query();
  query.Community = Community;
  // Version 0 encodes an SNMPv1 message, which the old-style trap fields below belong to.
  query.Version = 0;
  query.PDUType = PDU_TRAP;
  query.OldTrapHost = Agent;
  query.OldTrapEnterprise = Enterprise;
  query.OldTrapGen = Generic;
  query.OldTrapSpec = Specific;
  query.OldTrapTimeTicks = TimeStamp;
  query.AddBinding(MIBName, MIBValue, MIBType);
  return snmp.SendTrapRecord() ? 1 : 0;
}

int32_t SnmpReceiveTrap(std::string &SNMPHost, std::string &Agent, std::string &Enterprise,
                        std::string &Community, int32_t &Generic, int32_t &Specific, uint32_t &TimeStamp,
                        std::vector<std::string> &MIBName, std::vector<std::string> &MIBValue) {
  TSNMPSend snmp;
  snmp.TargetPort = "162";
  // On failure the out values and lists keep whatever the caller had in them.
  if (!snmp.ReceiveTrapRecord()) return 0;
  const TSNMPRec &reply = snmp.Reply();
  // The trap's sender is the datagram's source address, which can differ from the Agent field
  // carried inside it.
  SNMPHost = snmp.HostIP();
  Community = reply.Community;
  Agent = reply.OldTrapHost;
  Enterprise = reply.OldTrapEnterprise;
  Generic = reply.OldTrapGen;
  Specific = reply.OldTrapSpec;
  TimeStamp = reply.OldTrapTimeTicks;
  MIBName.clear();
  MIBValue.clear();
  for (int32_t i = 0; i < reply.BindingCount(); ++i) {
    MIBName.push_back(reply.BindingAt(i)->OID);
    MIBValue.push_back(reply.BindingAt(i)->Value);
  }
  return 1;
}
