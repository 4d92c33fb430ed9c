#include "snmp/snmprec.h"

#include <chrono>

#include "snmp/snmp_crypto.h"
#include "snmp/snmp_defaults.h"

TSNMPRec::TSNMPRec() { Reset(); }

void TSNMPRec::Reset() {
  Version = 0;
  Community = DefaultReadCommunity();
  UserName.clear();
  PDUType = 0;
  MsgID = 0;
  ErrorStatus = 0;
  ErrorIndex = 0;
  Bindings.clear();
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
  SaltCounter = static_cast<uint32_t>(RandomSaltSeed());
}

void TSNMPRec::AddBinding(const std::string &OID, const std::string &Value, int32_t ValueType) {
  auto mib = std::make_unique<TSNMPMib>();
  mib->OID = OID;
  mib->Value = Value;
  mib->ValueType = ValueType;
  Bindings.push_back(std::move(mib));
}

void TSNMPRec::DeleteBinding(int32_t Index) {
  if (Index < 0 || Index >= BindingCount()) return;
  Bindings.erase(Bindings.begin() + Index);
}

int32_t TSNMPRec::BindingCount() const { return static_cast<int32_t>(Bindings.size()); }

const TSNMPMib *TSNMPRec::BindingAt(int32_t Index) const {
  if (Index < 0 || Index >= BindingCount()) return nullptr;
  return Bindings[static_cast<size_t>(Index)].get();
}

std::string TSNMPRec::FindBindingValue(const std::string &OID) const {
  for (const auto &mib : Bindings) {
    if (mib->OID == OID) return mib->Value;
  }
  return std::string();
}

uint64_t SnmpTickMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return ms > 0 ? static_cast<uint64_t>(ms) : 1;
}

int32_t HeaderEngineTime(int32_t engineTime, uint64_t stamp, uint64_t now) {
  if (stamp == 0 || now < stamp) return engineTime;
  const uint64_t seconds = (now - stamp) / 1000;
  return static_cast<int32_t>(static_cast<uint32_t>(engineTime) + static_cast<uint32_t>(seconds));
}
