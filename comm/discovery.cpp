#include "comm/discovery.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "comm/debug_line.h"
#include "comm/notify.h"
#include "comm/settings.h"
#include "comm/socket.h"
#include "comm/tcp_exchange.h"
#include "format/format.h"

namespace {

// Length of a serial/MAC as "02:00:5E:12:34:56"; only that much is compared.
constexpr std::size_t kSerialMacLength = 17;

// Takes the text before the first LF out of Text, with the LF; empty, and
// Text unchanged, when there is no LF.
std::string TakeLine(std::string &text) {
  const std::size_t lf = text.find('\n');
  if (lf == std::string::npos) return "";
  std::string line = text.substr(0, lf);
  text.erase(0, lf + 1);
  return line;
}

void RemoveAll(std::string &text, char c) { std::erase(text, c); }

}  // namespace

DiscoveryReply ParseDiscoveryReply(const std::string &Answer) {
  std::string text;
  text.reserve(Answer.size());
  for (char c : Answer) {
    if (c == ' ') continue;
    text += c == '\r' ? '\n' : c;
  }
  // One pass over the input, pair by pair: a run of n LFs becomes n/2 rounded
  // up, so CR LF line ends come out as one LF and an empty line stays.
  std::string joined;
  joined.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    joined += text[i];
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }

  DiscoveryReply reply;
  reply.Hostname = TakeLine(joined);
  reply.SerialMac = TakeLine(joined);
  reply.Address = std::move(joined);
  RemoveAll(reply.Hostname, '\n');
  RemoveAll(reply.SerialMac, '\n');
  RemoveAll(reply.Address, '\n');
  std::replace(reply.SerialMac.begin(), reply.SerialMac.end(), '-', ':');
  std::replace(reply.SerialMac.begin(), reply.SerialMac.end(), '.', ':');
  return reply;
}

bool FoundList::IsAlreadyFound(const std::string &SerialMac) const {
  if (SerialMac.size() < kSerialMacLength) return false;
  return keys_.contains(AsciiUpper(SerialMac.substr(0, kSerialMacLength)));
}

void FoundList::Add(const std::string &SerialMac) {
  if (SerialMac.size() >= kSerialMacLength) {
    keys_.insert(AsciiUpper(SerialMac.substr(0, kSerialMacLength)));
  }
  ++found_count_;
}

std::string IPv4ListText(const std::vector<std::string> &Resolved) {
  if (Resolved.empty()) return "0.0.0.0,";
  std::string list;
  for (const auto &address : Resolved) {
    if (address.find(':') == std::string::npos) list += address + ",";
  }
  return list.empty() ? "," : list;
}

std::string GetLocalIPv4List() { return IPv4ListText(ResolveNameList(LocalHostName())); }

TDiscoveryTH::TDiscoveryTH()
    : WorkerThread(WN_DISCOVERY_ENDED),
      broadcast_addr_(BroadcastAddr),
      recv_timeout_(DiscoveryRecvTimeout),
      port_(std::to_string(DiscoveryPort)),
      fixed_bind_list_(DiscoveryBindList) {}

void TDiscoveryTH::Execute() {
  PostToForm(WN_DISCOVERY_STARTED);
  PostDebugLine("Discovery thread started");

  FoundList found;
  std::string bind_list = !fixed_bind_list_.empty() ? fixed_bind_list_
                          : BindAllLocal            ? GetLocalIPv4List()
                                                    : std::string("0.0.0.0,");
  PostDebugLine("Bind to: " + bind_list);

  // A list of 4 characters or fewer holds no address. The stop test only
  // matters at program exit: no probes are sent once the window is going.
  while (bind_list.size() > 4 && !Terminated()) {
    const std::size_t comma = bind_list.find(',');
    const std::string address = bind_list.substr(0, comma);
    PostTextToForm("Discovering: " + address, WN_STATUS);
    PostDebugLine("Discovering: " + address);
    Probe(address, found);
    bind_list.erase(0, comma == std::string::npos ? bind_list.size() : comma + 1);
  }

  PostTextToForm("Discovery done.", WN_STATUS);
  PostTextToForm("Found: " + std::to_string(found.FoundCount()), WN_LOG);
  if (found.FoundCount() == 0) PostTextToForm("No Kelvara Device found!", WN_STATUS);
}

void TDiscoveryTH::Probe(const std::string &BindAddress, FoundList &Found) {
  {
    UdpBlockSocket socket;
    socket.SetStopFlag(TerminateFlag());
    socket.SetBroadcast(true);
    socket.SetRecvBufferSize(kDiscoveryRecvBuffer);
    // A bind that fails (port taken) is not reported: the request then leaves
    // from a port the system picks, and the answers come back to that port.
    socket.Bind(BindAddress, port_);
    socket.Connect(broadcast_addr_, port_);
    if (socket.LastError() != 0) {
      PostTextToForm("!Sender failed with error code: " + std::to_string(socket.LastError()) + " : " +
                         socket.GetErrorDescEx(),
                     WN_LOG);
    } else {
      socket.SendString(kDiscoveryRequest);
      // The stop is tested at every datagram too: under a flood the receive
      // never waits, so its own test of the flag is never reached.
      while (!Terminated()) {
        const std::string answer = socket.RecvPacket(recv_timeout_);
        if (socket.LastError() != 0) {
          PostDebugLine("RECV Timeout");
          break;
        }
        if (answer.size() <= kDiscoveryMinIgnored) continue;

        PostDebugLine("Received from: " + socket.GetRemoteSinIP() +
                      "  Length: " + std::to_string(answer.size()));
        PostDebugLine("[" + BlankControlChars(answer) + "]");
        const DiscoveryReply reply = ParseDiscoveryReply(answer);
        if (!Found.IsAlreadyFound(reply.SerialMac)) {
          Found.Add(reply.SerialMac);
          PostTextToForm(reply.Hostname, WN_DEVICE_HOSTNAME);
          PostTextToForm(reply.SerialMac, WN_DEVICE_MAC);
          PostTextToForm(reply.Address, WN_DEVICE_ADDRESS);
          CheckSender(reply.Address, socket.GetRemoteSinIP());
        }
        SleepFor(std::chrono::milliseconds(100));
      }
      socket.CloseSocket();
    }
  }
  PostDebugLine("Sender stopped");
}

std::string SenderCheckFailure(const std::string &Address, const std::string &Sender,
                               const std::string &Resolved, int Error) {
  const std::string host = SplitDeviceUrl(Address).host;
  std::string why;
  if (Error != 0) {
    why = "its host " + host + " does not resolve";
  } else {
    why = "it names " + (host == Resolved ? host : host + " (" + Resolved + ")");
  }
  return BlankControlChars("No automatic Model/Firmware query for " + Address + ": the answer came from " +
                           Sender + ", " + why);
}

void TDiscoveryTH::CheckSender(const std::string &Address, const std::string &Sender) {
  int error = 0;
  const std::string resolved =
      LookupIPv4(SplitDeviceUrl(Address).host, kTcpConnectLimitMs, TerminateFlag(), &error);
  if (error == 0 && resolved == Sender)
    PostTextToForm(Sender, WN_DEVICE_SENDER);
  else
    PostTextToForm(SenderCheckFailure(Address, Sender, resolved, error), WN_DEVICE_UNCHECKED);
}

bool StartDiscovery() {
  if (DiscoveryRunning()) return false;
  DiscoveryThread = WorkerThread::Start(std::make_unique<TDiscoveryTH>());
  PostTextToForm("Discovery thread Start...", WN_LOG);
  return true;
}

bool DiscoveryRunning() { return DiscoveryThread != nullptr && DiscoveryThread->Running(); }
