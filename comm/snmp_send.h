// The manager side of SNMP over UDP: a client that sends one request record
// and takes the agent's reply, learning an SNMPv3 agent's engine identity and
// clock first; it also sends and receives single traps.
//
// Every operation blocks its caller. A request waits at most Timeout ms per
// exchange, name lookup included (an SNMPv3 request makes up to three
// exchanges), whatever arrives meanwhile.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "comm/socket.h"
#include "snmp/snmprec.h"

// An SNMPv3 engine's identity and clock, as a synchronisation learnt them.
struct TV3Sync {
  std::string SyncEngineID;
  int32_t SyncBoots = 0;
  int32_t SyncTime = 0;    // seconds
  uint64_t SyncStamp = 0;  // SnmpTickMs() when the reply carrying SyncTime was decoded
};

// The client's UDP socket: the socket layer's, with the client's bind rule,
// a name lookup bounded by a deadline, and the destination kept for checking
// who answered.
class TUDPBlockSocket : public UdpBlockSocket {
 public:
  // Binds to IP:Port; does nothing while there is no socket yet and the pair
  // is "0.0.0.0" and "0" (the first send then picks a free port).
  bool BindLocal(const std::string &IP, const std::string &Port);
  // Resolves Host, giving up at Deadline with kErrHostNotFound, and records
  // Host:Port as the destination of later sends.
  bool ConnectUntil(const std::string &Host, const std::string &Port,
                    std::chrono::steady_clock::time_point Deadline);
  // Sends Data to the destination; after a failed connect it sends nothing
  // and fails again with that connect's error.
  bool SendToTarget(const std::string &Data);
  // The destination's dotted address and port after a successful connect.
  const std::string &DestinationIP() const { return destination_ip_; }
  int DestinationPort() const { return destination_port_; }
  // Leaves the receive time-out (110) as the last error.
  void MarkTimedOut() { Fail(ETIMEDOUT); }
  // Leaves no error, as after a datagram received.
  void MarkReceived() { ClearError(); }

 private:
  bool connected_ = false;
  int connect_error_ = 0;
  std::string destination_ip_;
  int destination_port_ = 0;
};

class TSNMPSend {
 public:
  // TargetHost "127.0.0.1", TargetPort "161", IPInterface "0.0.0.0",
  // Timeout 5000, HostIP and Buffer empty, Query and Reply reset.
  TSNMPSend();
  ~TSNMPSend();
  TSNMPSend(const TSNMPSend &) = delete;
  TSNMPSend &operator=(const TSNMPSend &) = delete;

  std::string TargetHost = "127.0.0.1";  // agent's name or dotted IPv4 address
  std::string TargetPort = "161";        // agent's UDP port; the local port of ReceiveTrapRecord
  std::string IPInterface = "0.0.0.0";   // local address to bind
  int32_t Timeout = 5000;                // ms one exchange may last
  // Kept from the client base; the SNMPv3 user and password are fields of Query.
  std::string UserName;
  std::string Password;

  TUDPBlockSocket &Sock() { return *Sock_; }
  // The last datagram: the encoded query after a send, the received bytes
  // after a receive (empty after a receive that failed).
  std::string Buffer;
  // Sender of the last datagram received; "0.0.0.0" after a receive that
  // failed; empty until the first receive.
  const std::string &HostIP() const { return HostIP_; }
  TSNMPRec &Query() { return *Query_; }
  TSNMPRec &Reply() { return *Reply_; }

  // Encodes Rec (its ID grows by one) and sends it as one datagram. False
  // when the encoding fails (then nothing is sent) or the send fails.
  bool SendRecord(TSNMPRec &Rec);
  // Resets Reply, takes one datagram within Timeout from any sender and
  // decodes it into Rec.
  bool ReceiveRecord(TSNMPRec &Rec);
  // Copies Q's credentials to R, sends Q to TargetHost:TargetPort and takes
  // the reply into R. Only a datagram from that address and port that
  // decodes and carries Q's request-id (v3: msgID) counts as the reply; a
  // v3 reply that claims authentication must carry a correct MAC under Q's
  // credentials, and to an authenticated Q an unauthenticated reply counts
  // only as a report whose bindings all lie under 1.3.6.1.6.3. Anything
  // else is skipped while the wait goes on.
  // False when nothing counted within Timeout: like a time-out, except when
  // a datagram from the agent's address and port did not decode. Then
  // HostIP is that address, Buffer the last such datagram, R what of it
  // decodes, and LastError() 0.
  bool Exchange(TSNMPRec &Q, TSNMPRec &R);
  // For an SNMPv3 Query: SyncEngine into Query's engine fields first. Then
  // Exchange of Query and Reply. True when a reply arrived and decoded,
  // whatever its error status or PDU type.
  bool Request();
  bool PerformRequest() { return Request(); }
  // Sends Query to TargetHost:TargetPort, waiting for nothing.
  bool SendTrapRecord();
  // Listens on the local port TargetPort and receives one datagram into Reply.
  bool ReceiveTrapRecord();
  // One discovery exchange: the agent's engine ID, empty when none came.
  void DiscoverEngineID(std::string &EngineID);
  // Discovery, and when its reply carries engine time 0, a second exchange
  // with Query's credentials that learns boots and time.
  void SyncEngine(TV3Sync &Sync);

 private:
  // Declared so that they go in the order Sock, Reply, Query.
  std::unique_ptr<TSNMPRec> Query_;
  std::unique_ptr<TSNMPRec> Reply_;
  std::unique_ptr<TUDPBlockSocket> Sock_;
  std::string HostIP_;
};
