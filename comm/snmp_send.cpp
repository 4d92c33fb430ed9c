#include "comm/snmp_send.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "snmp/berutil.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until Deadline, 0 when it has passed.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX));
}

// Whether Rec names at least one object and every binding names one of the
// SNMP engine's own objects (snmpModules, 1.3.6.1.6.3): the counters an agent
// reports before it can authenticate anything, such as usmStatsWrongDigests.
// A report without a binding tells nothing, so anyone could send it.
bool OnlyEngineObjects(const TSNMPRec &rec) {
  static constexpr std::string_view kEngineObjects = "1.3.6.1.6.3";
  if (rec.BindingCount() == 0) return false;
  for (int32_t i = 0; i < rec.BindingCount(); ++i) {
    const std::string_view oid = rec.BindingAt(i)->OID;
    const bool under = oid.starts_with(kEngineObjects) &&
                       (oid.size() == kEngineObjects.size() || oid[kEngineObjects.size()] == '.');
    if (!under) return false;
  }
  return true;
}

// A port text the socket layer has already accepted: decimal digits only.
int PortNumber(const std::string &text) {
  int port = 0;
  for (const char c : text) port = port * 10 + (c - '0');
  return port;
}

}  // namespace

// ------------------------------------------------------------ TUDPBlockSocket

bool TUDPBlockSocket::BindLocal(const std::string &IP, const std::string &Port) {
  if (!IsOpen() && IP == "0.0.0.0" && Port == "0") return true;
  return Bind(IP, Port);
}

bool TUDPBlockSocket::ConnectUntil(const std::string &Host, const std::string &Port,
                                   std::chrono::steady_clock::time_point Deadline) {
  connected_ = false;
  destination_ip_.clear();
  destination_port_ = 0;
  // The name lookup counts inside the exchange's time.
  const std::string address = LookupIPv4(Host, std::max(MsLeft(Deadline), 1), nullptr, &connect_error_);
  if (connect_error_ != 0) return Fail(connect_error_);
  if (!Connect(address, Port)) {
    connect_error_ = LastError();
    return false;
  }
  connected_ = true;
  destination_ip_ = address;
  destination_port_ = PortNumber(Port);
  return true;
}

bool TUDPBlockSocket::SendToTarget(const std::string &Data) {
  if (!connected_) return Fail(connect_error_ != 0 ? connect_error_ : EDESTADDRREQ);
  return SendString(Data);
}

// ------------------------------------------------------------------ TSNMPSend

TSNMPSend::TSNMPSend()
    : Query_(std::make_unique<TSNMPRec>()),
      Reply_(std::make_unique<TSNMPRec>()),
      Sock_(std::make_unique<TUDPBlockSocket>()) {}

TSNMPSend::~TSNMPSend() = default;

bool TSNMPSend::SendRecord(TSNMPRec &Rec) {
  Buffer = Rec.EncodeMessage();
  // A v3 key that cannot be derived leaves nothing to send.
  if (Buffer.empty()) return false;
  return Sock_->SendToTarget(Buffer);
}

bool TSNMPSend::ReceiveRecord(TSNMPRec &Rec) {
  Reply_->Reset();
  HostIP_ = "0.0.0.0";
  Buffer = Sock_->RecvPacket(Timeout);
  if (Sock_->LastError() != 0) return false;
  HostIP_ = Sock_->GetRemoteSinIP();
  return Rec.DecodeMessage(Buffer);
}

bool TSNMPSend::Exchange(TSNMPRec &Q, TSNMPRec &R) {
  // The lookup, the send and every datagram skipped below share one bound.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(Timeout, 0));
  // The decoder needs them to decrypt the reply and to check its MAC.
  R.AuthMode = Q.AuthMode;
  R.Password = Q.Password;
  R.PrivMode = Q.PrivMode;
  R.PrivPassword = Q.PrivPassword;
  Sock_->BindLocal(IPInterface, "0");
  Sock_->ConnectUntil(TargetHost, TargetPort, deadline);
  const int32_t sentId = Q.ID;  // request-id and, for v3, msgID
  const bool v3 = Q.Version == 3;
  const bool authenticated = v3 && Q.Flags != TV3Flags::NoAuthNoPriv;
  if (!SendRecord(Q)) return false;

  Reply_->Reset();
  HostIP_ = "0.0.0.0";
  Buffer.clear();
  bool receivedAny = false;
  // The last datagram from the agent's address and port that did not decode.
  std::optional<std::string> undecodable;
  for (;;) {
    const int left = MsLeft(deadline);
    // Datagrams that keep coming do not stretch the wait.
    if (left == 0 && receivedAny) {
      Sock_->MarkTimedOut();
      break;
    }
    std::string datagram = Sock_->RecvPacket(left);
    if (Sock_->LastError() != 0) break;
    receivedAny = true;
    const std::string sender = Sock_->GetRemoteSinIP();
    if (sender != Sock_->DestinationIP() || Sock_->GetRemoteSinPort() != Sock_->DestinationPort()) continue;
    if (datagram.empty()) continue;
    if (!R.DecodeMessage(datagram)) {
      // Anybody can send from the agent's address, so this cannot end the
      // wait; it is what we report should nothing better come.
      undecodable = std::move(datagram);
      continue;
    }
    if ((v3 ? R.MsgID : R.ID) != sentId) continue;  // a late or foreign answer
    if (R.Version == 3 && R.Flags != TV3Flags::NoAuthNoPriv && !R.VerifyAuthentication(datagram)) continue;
    // An agent answers an authenticated request authenticated; only its
    // reports of its own counters (unknown engine, wrong digest ...) may
    // come without, and a report that names anything else is a forgery.
    if (authenticated && R.Flags == TV3Flags::NoAuthNoPriv &&
        (R.PDUType != PDU_REPORT || !OnlyEngineObjects(R)))
      continue;
    HostIP_ = sender;
    Buffer = std::move(datagram);
    return true;
  }
  R.Reset();
  Reply_->Reset();
  if (undecodable) {
    // The agent (or somebody in its name) sent only what we cannot read:
    // the result of one such answer, with the record as far as it decodes
    // and no socket error, since that datagram was received.
    Sock_->MarkReceived();
    HostIP_ = Sock_->DestinationIP();
    R.DecodeMessage(*undecodable);
    Buffer = std::move(*undecodable);
    return false;
  }
  // Nothing that counts came in time: the same result as silence.
  HostIP_ = "0.0.0.0";
  Buffer.clear();
  return false;
}

bool TSNMPSend::Request() {
  if (Query_->Version == 3) {
    // The engine is learnt again for every request, whatever it gives.
    TV3Sync sync;
    SyncEngine(sync);
    Query_->AuthEngineBoots = sync.SyncBoots;
    Query_->AuthEngineTime = sync.SyncTime;
    Query_->AuthEngineTimeStamp = sync.SyncStamp;
    Query_->AuthEngineID = sync.SyncEngineID;
  }
  return Exchange(*Query_, *Reply_);
}

bool TSNMPSend::SendTrapRecord() {
  Sock_->BindLocal(IPInterface, "0");
  Sock_->ConnectUntil(TargetHost, TargetPort, Clock::now() + std::chrono::milliseconds(std::max(Timeout, 0)));
  return SendRecord(*Query_);
}

bool TSNMPSend::ReceiveTrapRecord() {
  // A port we may not bind shows as a receive that times out.
  Sock_->BindLocal(IPInterface, TargetPort);
  return ReceiveRecord(*Reply_);
}

void TSNMPSend::DiscoverEngineID(std::string &EngineID) {
  EngineID.clear();
  // An unauthenticated, reportable request without a user: the agent answers
  // with a report that carries its engine ID.
  TSNMPRec probe;
  probe.Version = 3;
  probe.UserName.clear();
  probe.FlagReportable = true;
  probe.PDUType = PDU_GET;
  if (Exchange(probe, *Reply_)) EngineID = Reply_->AuthEngineID;
}

void TSNMPSend::SyncEngine(TV3Sync &Sync) {
  DiscoverEngineID(Sync.SyncEngineID);
  Sync.SyncBoots = Reply_->AuthEngineBoots;
  Sync.SyncTime = Reply_->AuthEngineTime;
  Sync.SyncStamp = Reply_->AuthEngineTimeStamp;
  if (Sync.SyncTime != 0) return;
  // Time 0: ask again as the query's user. The agent's answer (with
  // authentication, a not-in-time-window report) carries its boots and time.
  TSNMPRec probe;
  probe.Version = 3;
  probe.UserName = Query_->UserName;
  probe.Password = Query_->Password;
  probe.Flags = Query_->Flags;
  probe.AuthMode = Query_->AuthMode;
  probe.PrivMode = Query_->PrivMode;
  probe.PrivPassword = Query_->PrivPassword;
  probe.FlagReportable = true;
  probe.PDUType = PDU_GET;
  probe.AuthEngineID = Reply_->AuthEngineID;
  if (Exchange(probe, *Reply_)) {
    Sync.SyncBoots = Reply_->AuthEngineBoots;
    Sync.SyncTime = Reply_->AuthEngineTime;
    Sync.SyncStamp = Reply_->AuthEngineTimeStamp;
  }
}
