// net-snmp peers for the SNMP client tests: an snmpd agent and an snmptrapd
// trap sink, each on 127.0.0.1 with a configuration of the test's own, its
// persistent files in a scratch folder, no MIB files read, and stopped by its
// process id. Also a way to run a test body inside a network namespace of
// its own, for the operations whose ports are fixed (161, 162).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/loopback_peer.h"

// What the agent is configured with.
inline constexpr char kAgentReadCommunity[] = "mardel";
inline constexpr char kAgentWriteCommunity[] = "tolvern";
inline constexpr char kAgentLocation[] = "Rack 7, room 12";  // sysLocation.0, read-only
// SNMPv3 users: one without security, one MD5/DES, one SHA/AES (read-write).
inline constexpr char kAgentNoAuthUser[] = "nouser";
inline constexpr char kAgentMd5User[] = "md5user";
inline constexpr char kAgentMd5Password[] = "md5-auth-pass";
inline constexpr char kAgentDesPassword[] = "md5-priv-pass";
inline constexpr char kAgentShaUser[] = "shauser";
inline constexpr char kAgentShaPassword[] = "sha-auth-pass";
inline constexpr char kAgentAesPassword[] = "sha-priv-pass";

// Environment for net-snmp programs: no machine configuration, MIB or
// persistent file is read or written.
std::vector<std::string> NetSnmpEnvironment(const ScratchDir &Dir);

class SnmpAgent {
 public:
  // Starts snmpd on 127.0.0.1:Port, or on a free port when Port is 0.
  explicit SnmpAgent(uint16_t Port = 0);
  ~SnmpAgent();
  SnmpAgent(const SnmpAgent &) = delete;
  SnmpAgent &operator=(const SnmpAgent &) = delete;

  // Empty when it runs; otherwise why not.
  const std::string &Failure() const { return failure_; }
  uint16_t Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  std::string Address() const { return "127.0.0.1:" + PortText(); }

  // Runs a net-snmp command-line tool (snmpget, snmpwalk ...) with Args in
  // the agent's environment; its exit code, output into *Output.
  int RunTool(const std::string &Tool, const std::vector<std::string> &Args, std::string *Output) const;

 private:
  ScratchDir dir_;
  std::string failure_;
  uint16_t port_ = 0;
  std::optional<ChildProcess> daemon_;
};

// snmptrapd that accepts every trap and writes each one to a file.
class TrapSink {
 public:
  // On 127.0.0.1:Port, or on a free port when Port is 0.
  explicit TrapSink(uint16_t Port = 0);
  ~TrapSink();
  TrapSink(const TrapSink &) = delete;
  TrapSink &operator=(const TrapSink &) = delete;

  const std::string &Failure() const { return failure_; }
  uint16_t Port() const { return port_; }
  // Waits up to 30 s for Text to appear in its output; the output so far.
  bool WaitForOutput(const std::string &Text) const;
  std::string Output() const;

 private:
  ScratchDir dir_;
  std::string failure_;
  uint16_t port_ = 0;
  std::string output_;
  std::optional<ChildProcess> daemon_;
};

// Runs Body on a thread of its own in a new network namespace whose only
// interface is its loopback, up. Sockets, threads and child processes that
// Body makes live in that namespace, so Body may use any port. Returns empty
// after Body ran, otherwise why the namespace could not be made.
std::string RunInPrivateNetwork(const std::function<void()> &Body);

// A UDP peer on 127.0.0.1 that runs Script on a thread of its own: it takes
// the client's datagrams and answers as the test's script says, from its own
// port or from a second one.
class ScriptedUdpPeer {
 public:
  struct Datagram {
    std::string data;
    sockaddr_in from{};
  };
  using Script = std::function<void(ScriptedUdpPeer &peer)>;

  // On Port, or on a port the system picks when Port is 0.
  explicit ScriptedUdpPeer(Script script, uint16_t Port = 0);
  // Finish().
  ~ScriptedUdpPeer();
  ScriptedUdpPeer(const ScriptedUdpPeer &) = delete;
  ScriptedUdpPeer &operator=(const ScriptedUdpPeer &) = delete;

  uint16_t port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  // The next datagram to the peer's port; nullopt after Limit or once the
  // test is over.
  std::optional<Datagram> Receive(std::chrono::milliseconds Limit = std::chrono::seconds(30));
  void Send(const sockaddr_in &To, const std::string &Data);
  void SendFromOtherPort(const sockaddr_in &To, const std::string &Data);
  // Ends Receive and the script's loops (see Done) and waits for the script
  // to return; what it wrote may be read afterwards.
  void Finish();
  // True once Finish was called.
  bool Done() const { return done_; }
  // Datagrams taken by Receive so far.
  int Received() const { return received_; }

 private:
  uint16_t port_ = 0;
  uint16_t other_port_ = 0;
  RawFd socket_;
  RawFd other_;
  std::atomic<bool> done_{false};
  std::atomic<int> received_{0};
  std::thread thread_;
};
