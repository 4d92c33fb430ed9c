// The SNMP trap receiver: a worker that listens on a UDP port, decodes every
// datagram as an SNMP message (v1, v2c, or v3 without privacy) and lists it
// for the trap memo, line by line. It never answers.
//
// Lines of one decoded message, for example (the first is one WN_TRAP_LINE,
// then comes the status line, then the rest as one WN_TRAP_LINE whose lines
// are joined by CR LF):
//   "\r\n20261212-210706.123\tTrap v.1 from: 10.0.0.5:1025\tLength: 92"
//   "Community: public"                       (v3: "Context Name: x\tUser Name: y")
//   "Timestamp: 0d 00:01:00"                  (the sysUpTime binding)
//   "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.32473.1"
// and a datagram that does not decode gives
//   "\r\n20261212-210706.123\tTrap from: 10.0.0.5\tLength: 11 - NOT Decoded!"
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/worker.h"

class TSNMPRec;

// The system uptime binding, compared exactly.
inline constexpr const char *kSysUpTimeOid = "1.3.6.1.2.1.1.3.0";
// Asked of the trap socket, so that a burst waits in the kernel while the
// receiver lists what came before it.
inline constexpr int kTrapRecvBuffer = 4 * 1024 * 1024;

// The "Timestamp: " line of a sysUpTime value in hundredths of a second, read
// as an unsigned 32-bit decimal: "6000" gives "Timestamp: 0d 00:01:00". No
// line (nullopt) for 0; a text that is not such a number gives
// "Timestamp: 0d 00:00:00".
std::optional<std::string> UptimeLine(std::string_view value);

// The memo lines of one decoded message from Sender:SenderPort, Length bytes
// long, received at Stamp ("yyyymmdd-hhnnss.zzz" and a TAB).
std::vector<std::string> DecodedTrapLines(const TSNMPRec &Rec, const std::string &Sender, int SenderPort,
                                          std::size_t Length, const std::string &Stamp);
// The memo line of a datagram that does not decode; it names no port.
std::string NotDecodedLine(const std::string &Sender, std::size_t Length, const std::string &Stamp);

// One run of the receiver, on the port text and receive buffer size that
// were set when it was created.
class TTrapTH : public WorkerThread {
 public:
  TTrapTH();

 protected:
  void Execute() override;

 private:
  void Listen(class UdpBlockSocket &Socket);
  void HandleDatagram(TSNMPRec &Rec, const std::string &Datagram, const std::string &Sender, int SenderPort);

  const std::string port_;
  const int recv_buffer_;
};

// Starts a receiver on the current TrapPortText. While the last one started
// has not ended it does nothing and returns false: one receiver at a time.
bool StartTrapServer();
// Asks the running receiver to end; does nothing when none runs.
void StopTrapServer();
// Whether the last receiver started has not ended yet.
bool TrapServerRunning();

// The receive buffer asked of the next receiver's socket; kTrapRecvBuffer
// unless a test asks for more than the system grants.
extern int TrapRecvBufferSize;
