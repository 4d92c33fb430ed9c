#include "comm/trap_server.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "comm/clock.h"
#include "comm/debug_line.h"
#include "comm/notify.h"
#include "comm/settings.h"
#include "comm/socket.h"
#include "format/format.h"
#include "snmp/snmprec.h"

int TrapRecvBufferSize = kTrapRecvBuffer;

namespace {

// The receive wait; it is also what bounds the reaction to a stop.
constexpr int kTrapRecvTimeoutMs = 100;

void Debug(const std::string &line) {
  if (DebugLog) PostTextToForm(line, WN_LOG);
}

// A sysUpTime text as hundredths of a second; nullopt unless it is plain
// decimal digits up to 4294967295 (TimeTicks are unsigned 32-bit).
std::optional<uint32_t> ReadTicks(std::string_view value) {
  if (value.empty()) return std::nullopt;
  uint64_t ticks = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    ticks = ticks * 10 + static_cast<uint64_t>(c - '0');
    if (ticks > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(ticks);
}

// Lines From.. of Lines as one memo text: each cut at its first NUL, as the
// channel would cut it alone, and joined by CR LF. The memo shows the same
// lines as from one notification each, and a flood of traps costs the
// window a fraction of the notifications.
std::string JoinedLines(const std::vector<std::string> &lines, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) text += "\r\n";
    text.append(lines[i], 0, lines[i].find('\0'));
  }
  return text;
}

}  // namespace

std::optional<std::string> UptimeLine(std::string_view value) {
  // A value that is not a number shows as no time at all rather than as an
  // error: the line still tells that the binding was there.
  const uint32_t ticks = ReadTicks(value).value_or(0);
  if (ticks == 0 && ReadTicks(value)) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "Timestamp: %ud %.2u:%.2u:%.2u", ticks / 8640000u,
                ticks % 8640000u / 360000u, ticks % 360000u / 6000u, ticks % 6000u / 100u);
  return std::string(text);
}

std::vector<std::string> DecodedTrapLines(const TSNMPRec &Rec, const std::string &Sender, int SenderPort,
                                          std::size_t Length, const std::string &Stamp) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(Rec.BindingCount()) + 2);
  // The leading CR LF leaves an empty line before each message in the memo.
  lines.push_back("\r\n" + Stamp + "Trap v." + std::to_string(Rec.Version) + " from: " + Sender + ":" +
                  std::to_string(SenderPort) + "\tLength: " + std::to_string(Length));
  if (Rec.Version <= 2) {
    lines.push_back("Community: " + PeerFieldText(Rec.Community));
  } else {
    lines.push_back("Context Name: " + PeerFieldText(Rec.ContextName) +
                    "\tUser Name: " + PeerFieldText(Rec.UserName));
  }
  for (int32_t i = 0; i < Rec.BindingCount(); ++i) {
    const TSNMPMib *mib = Rec.BindingAt(i);
    if (mib->OID != kSysUpTimeOid) {
      lines.push_back("MIB: " + PeerFieldText(mib->OID) + "\tData: " + PeerFieldText(mib->Value));
    } else if (auto uptime = UptimeLine(mib->Value)) {
      lines.push_back(std::move(*uptime));
    }
  }
  return lines;
}

std::string NotDecodedLine(const std::string &Sender, std::size_t Length, const std::string &Stamp) {
  return "\r\n" + Stamp + "Trap from: " + Sender + "\tLength: " + std::to_string(Length) + " - NOT Decoded!";
}

TTrapTH::TTrapTH()
    : WorkerThread(WN_TRAP_SERVER_ENDED), port_(TrapPortText), recv_buffer_(TrapRecvBufferSize) {}

void TTrapTH::Execute() {
  PostToForm(WN_TRAP_SERVER_STARTED);
  Debug("SNMP Trap thread started...");
  {
    UdpBlockSocket socket;
    socket.SetStopFlag(TerminateFlag());
    // No SO_REUSEADDR: a port that another program holds must fail with 98
    // here, not be shared with it, traps split between the two.
    socket.Bind("0.0.0.0", port_);
    if (socket.LastError() != 0) {
      PostPortFailure("SNMP Trap", socket.LastError(), socket.GetErrorDescEx());
    } else {
      Listen(socket);
    }
    socket.CloseSocket();
  }
  Debug("SNMP Trap thread stopped.");
}

void TTrapTH::Listen(UdpBlockSocket &Socket) {
  Socket.SetRecvBufferSize(recv_buffer_);
  const int granted = Socket.GetRecvBufferSize();
  if (granted < recv_buffer_) {
    PostTextToForm("SNMP Trap receive buffer is " + std::to_string(granted) + " bytes, " +
                       std::to_string(recv_buffer_) + " asked: a burst of traps may be lost",
                   WN_LOG);
  }

  const std::string listening = "SNMP Trap listening at UDP port " + port_;
  if (DebugLog) PostTextToForm(listening, WN_TRAP_TEXT);
  PostTextToForm(listening, WN_STATUS);

  // One record for every datagram: DecodeMessage resets it first.
  TSNMPRec rec;
  rec.Reset();
  std::string datagram;
  while (!Terminated()) {
    Socket.RecvPacket(kTrapRecvTimeoutMs, datagram);
    const int error = Socket.LastError();
    if (error != 0) {
      // A time-out, or the stop. Any other error is the system's, not a
      // peer's; a short pause keeps one that repeats from spinning.
      if (error != ETIMEDOUT && error != ECANCELED) SleepFor(std::chrono::milliseconds(10));
      continue;
    }
    // An empty datagram is off the socket now and lists nothing.
    if (datagram.empty()) continue;
    HandleDatagram(rec, datagram, Socket.GetRemoteSinIP(), Socket.GetRemoteSinPort());
  }
}

void TTrapTH::HandleDatagram(TSNMPRec &Rec, const std::string &Datagram, const std::string &Sender,
                             int SenderPort) {
  // Built only when asked for: a flood must not pay for lines nobody sees.
  if (DebugLog) {
    Debug("SNMP Trap from: " + Sender + ":" + std::to_string(SenderPort) +
          "  Length: " + std::to_string(Datagram.size()));
    Debug("[" + BlankControlChars(Datagram) + "]");
  }

  bool decoded = false;
  try {
    decoded = Rec.DecodeMessage(Datagram);
  } catch (...) {
    // Nothing a peer sends may end the receiver: a message the codec cannot
    // take is one that does not decode.
    decoded = false;
  }
  const std::string stamp = LogTimeStamp();
  if (decoded) {
    const std::vector<std::string> lines = DecodedTrapLines(Rec, Sender, SenderPort, Datagram.size(), stamp);
    PostTextToForm(lines.front(), WN_TRAP_LINE);
    PostTextToForm("Trap v." + std::to_string(Rec.Version) + " from: " + Sender, WN_STATUS);
    PostTextToForm(JoinedLines(lines, 1), WN_TRAP_LINE);
  } else {
    if (DebugLog) Debug("Decode failed! Raw data: " + StrToHexDump(Datagram));
    PostTextToForm(NotDecodedLine(Sender, Datagram.size(), stamp), WN_TRAP_LINE);
  }
  Rec.Reset();
}

bool StartTrapServer() {
  if (TrapServerRunning()) return false;
  TrapThread = WorkerThread::Start(std::make_unique<TTrapTH>());
  return true;
}

void StopTrapServer() {
  if (TrapServerRunning()) TrapThread->RequestTerminate();
}

bool TrapServerRunning() { return TrapThread != nullptr && TrapThread->Running(); }
