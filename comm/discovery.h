// Discovery of the modules by UDP broadcast.
//
// The wire protocol: the 28-byte request "Discovery: Who is out there?" goes
// from local port 30303 to the broadcast address, port 30303. Every datagram
// that reaches the socket within the probe and is longer than 30 bytes is an
// answer: line 1 the hostname, line 2 the serial/MAC, the rest the address,
// lines ending in CR LF, LF or CR.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "comm/worker.h"

inline constexpr const char *kDiscoveryRequest = "Discovery: Who is out there?";
// Datagrams of this many bytes or fewer are no answer (the request itself is 28).
inline constexpr std::size_t kDiscoveryMinIgnored = 30;
// Asked of the probe socket, so that answers arriving during the pauses
// between reads wait in the kernel instead of being dropped.
inline constexpr int kDiscoveryRecvBuffer = 4 * 1024 * 1024;

struct DiscoveryReply {
  std::string Hostname;
  std::string SerialMac;
  std::string Address;
};

// Splits one answer. Blanks are removed everywhere, CR becomes LF and each
// pair of LFs one LF; the first line is the hostname, the second the
// serial/MAC (with "-" and "." turned into ":"), everything after it the
// address with its line breaks dropped. Other control bytes stay.
DiscoveryReply ParseDiscoveryReply(const std::string &Answer);

// The serial/MACs posted in one run. Two serial/MACs are the same device when
// their first 17 characters match in any letter case; shorter ones never
// match, so such a device is posted at every answer. There is no limit on the
// number of devices.
class FoundList {
 public:
  bool IsAlreadyFound(const std::string &SerialMac) const;
  // Remembers a posted device; every one counts, matchable or not.
  void Add(const std::string &SerialMac);
  int32_t FoundCount() const { return found_count_; }

 private:
  std::unordered_set<std::string> keys_;  // upper-cased first 17 characters
  int32_t found_count_ = 0;
};

// The local host's IPv4 addresses, each followed by a comma:
// "192.168.1.10,10.0.0.3,". "," when it has IPv6 addresses only,
// "0.0.0.0," when its name resolves to nothing.
std::string GetLocalIPv4List();
// The same list built from the resolver's answer, for GetLocalIPv4List.
std::string IPv4ListText(const std::vector<std::string> &Resolved);

// The Log tab's line for an answer whose address (Address, resolved to
// Resolved, or failing with Error) is not its sender's.
std::string SenderCheckFailure(const std::string &Address, const std::string &Sender,
                               const std::string &Resolved, int Error);

// One discovery run: a probe from each bind address, then the summary.
// Every device posted is followed by WN_DEVICE_SENDER when the host of its
// address (resolved within the TCP connect bound) is the datagram's sender,
// otherwise by WN_DEVICE_UNCHECKED with SenderCheckFailure's line: the
// module's login only goes to a module that speaks for itself.
// Works on the broadcast address, receive time-out and port that were set
// when it was created.
class TDiscoveryTH : public WorkerThread {
 public:
  TDiscoveryTH();

 protected:
  void Execute() override;

 private:
  void Probe(const std::string &BindAddress, FoundList &Found);
  void CheckSender(const std::string &Address, const std::string &Sender);

  std::string broadcast_addr_;
  int32_t recv_timeout_;
  std::string port_;
  std::string fixed_bind_list_;  // DiscoveryBindList when the run was created
};

// Starts a discovery run on the current BroadcastAddr and logs
// "Discovery thread Start...". While a run is going on it does nothing and
// returns false, so two runs never overlap.
bool StartDiscovery();
// Whether the last discovery started has not ended yet.
bool DiscoveryRunning();
