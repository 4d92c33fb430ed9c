/*
 * Holds the record's lifetime and its list of bindings. Construction and Reset clear the message
 * fields, and Reset also draws a new SaltCounter. Bindings are owned slots in a vector, of which
 * only the first LiveBindings count. Deleted and spare slots stay behind the live ones so that the
 * next message reuses their string buffers, and ClearFields limits how many and how large they
 * stay. It also supplies the millisecond tick and the engine-time advance used in v3 headers.
 */
#include "snmp/snmprec.h"

#include <chrono>

#include "snmp/snmp_crypto.h"
#include "snmp/snmp_defaults.h"
#include "snmp/snmprec_internal.h"

namespace {

// Spare binding slots kept beyond this many, or holding a text longer than
// this, are given back at the next reset: what a record keeps for reuse
// stays small after one unusually large message.
constexpr size_t kKeptSlots = 256;
constexpr size_t kKeptTextCapacity = 1024;

}  // namespace

TSNMPRec::TSNMPRec() { Reset(); }

TSNMPRec::~TSNMPRec() = default;

void TSNMPRec::Reset() {
  ClearFields();
  SaltCounter = static_cast<uint32_t>(RandomSaltSeed());
}

void TSNMPRec::ClearFields() {
  Version = 0;
  MsgID = 0;
  // Community starts as the default read community, not empty.
  Community = DefaultReadCommunity();
  UserName.clear();
  PDUType = 0;
  ErrorStatus = 0;
  ErrorIndex = 0;
  LiveBindings = 0;
  // Slots beyond the limit are destroyed. Resizing only shrinks here.
  if (Bindings.size() > kKeptSlots) Bindings.resize(kKeptSlots);
  for (auto &slot : Bindings) {
    // Swapping with an empty string releases the buffer, which clear would keep. Kept slots still
    // hold old text, but LiveBindings is 0 and AddBinding overwrites all three fields.
    if (slot->OID.capacity() > kKeptTextCapacity) std::string().swap(slot->OID);
    if (slot->Value.capacity() > kKeptTextCapacity) std::string().swap(slot->Value);
  }
  OldTrapEnterprise.clear();
  OldTrapHost.clear();
  OldTrapGen = 0;
  OldTrapSpec = 0;
  OldTrapTimeTicks = 0;
  Flags = TV3Flags::NoAuthNoPriv;
  FlagReportable = false;
  ContextEngineID.clear();
  ContextName.clear();
  AuthEngineID.clear();
  AuthEngineBoots = 0;
  AuthEngineTime = 0;
  AuthEngineTimeStamp = 0;
  AuthKey.clear();
  PrivKey.clear();
  PrivacySalt.clear();
}

void TSNMPRec::AddBinding(const std::string &OID, const std::string &Value, int32_t ValueType) {
  // The slot at index LiveBindings is reused, or a new one is appended when every slot is live.
  TSNMPMib &mib = TSNMPRecAccess::NextBindingSlot(*this);
  mib.OID = OID;
  mib.Value = Value;
  mib.ValueType = ValueType;
  ++LiveBindings;
}

void TSNMPRec::DeleteBinding(int32_t Index) {
  if (Index < 0 || Index >= BindingCount()) return;
  // The slot moves behind the live bindings, the later ones move up by one.
  auto slot = std::move(Bindings[static_cast<size_t>(Index)]);
  Bindings.erase(Bindings.begin() + Index);
  --LiveBindings;
  slot->OID.clear();
  slot->Value.clear();
  slot->ValueType = 0;
  Bindings.push_back(std::move(slot));
}

int32_t TSNMPRec::BindingCount() const { return LiveBindings; }

const TSNMPMib *TSNMPRec::BindingAt(int32_t Index) const {
  if (Index < 0 || Index >= BindingCount()) return nullptr;
  return Bindings[static_cast<size_t>(Index)].get();
}

std::string TSNMPRec::FindBindingValue(const std::string &OID) const {
  // Only live slots are scanned, and the first match wins.
  for (int32_t i = 0; i < LiveBindings; ++i) {
    const TSNMPMib &mib = *Bindings[static_cast<size_t>(i)];
    if (mib.OID == OID) return mib.Value;
  }
  return std::string();
}

uint64_t SnmpTickMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // A count of 0 or less maps to 1, so 0 can keep meaning "no stamp".
  return ms > 0 ? static_cast<uint64_t>(ms) : 1;
}

int32_t HeaderEngineTime(int32_t engineTime, uint64_t stamp, uint64_t now) {
  if (stamp == 0 || now < stamp) return engineTime;
  // Whole seconds, truncated: 2999 ms advances by 2.
  const uint64_t seconds = (now - stamp) / 1000;
  // The sum wraps modulo 2^32 before the conversion back, so 2147483647 plus one second gives
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(engineTime) + static_cast<uint32_t>(seconds));
}
