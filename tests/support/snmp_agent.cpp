/*
 * Starts net-snmp's snmpd and snmptrapd as child processes on 127.0.0.1. Each daemon gets its
 * configuration from its own scratch folder and counts as ready once "NET-SNMP version" shows in
 * the output file it writes. Both constructors retry a picked port up to three times and record a
 * text in failure_ instead of throwing. RunInPrivateNetwork runs a body on a fresh thread moved
 * into a new network namespace. ScriptedUdpPeer runs a test's script on its own thread over two
 * bound UDP sockets until Finish sets done_ and joins it.
 */
#include "support/snmp_agent.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to Limit for Text in File, or until Child ends.
bool WaitForText(const std::string &File, const std::string &Text, ChildProcess &Child,
                 std::chrono::milliseconds Limit) {
  // Reads the whole file again every 20 ms. The text is looked for before the child's state, so a
  // daemon that wrote it and then ended still counts as started. A Limit of zero returns false
  // without reading.
  const auto deadline = Clock::now() + Limit;
  while (Clock::now() < deadline) {
    if (ReadWholeFile(File).find(Text) != std::string::npos) return true;
    if (!Child.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

std::vector<std::string> NetSnmpEnvironment(const ScratchDir &Dir) {
  // Every path points into the scratch folder, so snmpd and the tools that RunTool starts for the
  // same agent share one configuration path and one persistent folder.
  return {"SNMP_PERSISTENT_DIR=" + Dir.File("persist"), "SNMPCONFPATH=" + Dir.Path(),
          "MIBS=", "MIBDIRS=" + Dir.File("no-mibs"), "HOME=" + Dir.Path()};
}

SnmpAgent::SnmpAgent(uint16_t Port) {
  const std::string snmpd = FindProgram("snmpd");
  if (dir_.Path().empty() || snmpd.empty()) {
    failure_ = "snmpd (Debian package snmpd) or a scratch folder is missing";
    return;
  }
  // sysContact is left out so that it stays writable; what the file sets is
  // read-only to SNMP.
  const std::string config = std::string("rocommunity ") + kAgentReadCommunity + " 127.0.0.1\n" +
                             "rwcommunity " + kAgentWriteCommunity + " 127.0.0.1\n" + "sysLocation " +
                             kAgentLocation + "\n" + "createUser " + kAgentNoAuthUser + "\n" + "createUser " +
                             kAgentMd5User + " MD5 " + kAgentMd5Password + " DES " + kAgentDesPassword +
                             "\n" + "createUser " + kAgentShaUser + " SHA " + kAgentShaPassword + " AES " +
                             kAgentAesPassword + "\n" + "rouser " + kAgentNoAuthUser + " noauth\n" +
                             "rwuser " + kAgentMd5User + " priv\n" + "rwuser " + kAgentShaUser + " priv\n";
  const std::string conf = dir_.File("snmpd.conf");
  const std::string output = dir_.File("snmpd.out");
  // Should another program take a free port before snmpd binds it, snmpd
  // ends and we try another.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // With a fixed Port each attempt would reuse the same port, so the loop breaks after the first
    // failure; only a picked port gets three tries.
    port_ = Port != 0 ? Port : FreeLoopbackPort(SOCK_DGRAM);
    // The file is rewritten on each attempt because its agentAddress line names that attempt's
    // port; a port_ of 0 is taken to mean no free port was found.
    if (port_ == 0 || !WriteWholeFile(conf, config + "agentAddress udp:127.0.0.1:" + PortText() + "\n")) {
      failure_ = "no free port or configuration file";
      return;
    }
    // -f keeps snmpd in the foreground so the child is the daemon itself, -Lo logs to standard
    // output, -C skips the default configuration files, and -c reads only conf.
    daemon_.emplace(std::vector<std::string>{snmpd, "-f", "-Lo", "-C", "-c", conf}, output,
                    NetSnmpEnvironment(dir_));
    // snmpd says its version once its ports are open.
    if (daemon_->Started() && WaitForText(output, "NET-SNMP version", *daemon_, std::chrono::seconds(20))) {
      return;
    }
    // Resetting before the next emplace keeps at most one child, and leaves daemon_ empty when
    // every attempt fails.
    daemon_.reset();
    if (Port != 0) break;
  }
  // Carries the output file as the last attempt left it, so the daemon's own complaint shows in
  // the test's message.
  failure_ = "snmpd did not start: " + ReadWholeFile(output);
}

SnmpAgent::~SnmpAgent() { daemon_.reset(); }

int SnmpAgent::RunTool(const std::string &Tool, const std::vector<std::string> &Args,
                       std::string *Output) const {
  std::vector<std::string> argv = {FindProgram(Tool)};
  argv.insert(argv.end(), Args.begin(), Args.end());
  // The tool gets the agent's environment, so it reads the same scratch configuration path and
  // persistent folder as the daemon.
  return RunToEnd(argv, Output, NetSnmpEnvironment(dir_));
}

TrapSink::TrapSink(uint16_t Port) {
  const std::string snmptrapd = FindProgram("snmptrapd");
  if (dir_.Path().empty() || snmptrapd.empty()) {
    failure_ = "snmptrapd (Debian package snmptrapd) or a scratch folder is missing";
    return;
  }
  const std::string conf = dir_.File("snmptrapd.conf");
  output_ = dir_.File("snmptrapd.out");
  // Written once, outside the loop, because snmptrapd takes its listening address from the command
  // line; disableAuthorization lets it log traps without access rules.
  if (!WriteWholeFile(conf, "disableAuthorization yes\n")) {
    failure_ = "cannot write the configuration file";
    return;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = Port != 0 ? Port : FreeLoopbackPort(SOCK_DGRAM);
    // -n skips name lookups for addresses and -On prints object identifiers numerically, so tests
    // can search the output for dotted OIDs.
    daemon_.emplace(std::vector<std::string>{snmptrapd, "-f", "-Lo", "-C", "-c", conf, "-n", "-On",
                                             "udp:127.0.0.1:" + std::to_string(port_)},
                    output_, NetSnmpEnvironment(dir_));
    if (daemon_->Started() && WaitForText(output_, "NET-SNMP version", *daemon_, std::chrono::seconds(20))) {
      return;
    }
    daemon_.reset();
    if (Port != 0) break;
  }
  failure_ = "snmptrapd did not start: " + ReadWholeFile(output_);
}

TrapSink::~TrapSink() { daemon_.reset(); }

// Polls every 20 ms for at most 30 s; unlike the start-up wait, it does not stop when snmptrapd
// has ended.
bool TrapSink::WaitForOutput(const std::string &Text) const {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    if (Output().find(Text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string TrapSink::Output() const { return ReadWholeFile(output_); }

std::string RunInPrivateNetwork(const std::function<void()> &Body) {
  std::string failure;
  // A network namespace belongs to a thread, so the test's own thread and
  // every other test stay in the machine's network.
  std::thread thread([&] {
    // unshare with CLONE_NEWNET moves only this thread into the new namespace and usually needs
    // CAP_SYS_ADMIN; errno explains a refusal.
    if (unshare(CLONE_NEWNET) != 0) {
      failure = std::string("cannot make a network namespace: ") + std::strerror(errno);
      return;
    }
    // A new namespace's loopback starts down, so its flags are read, IFF_UP is added, and the
    // flags are written back through an ordinary UDP socket.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The comma expression sets IFF_UP between the two ioctls, and only after the read succeeded.
    // Short-circuiting stops at the first failing step, so errno comes from that step.
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP), true) &&
                    ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0) close(fd);
    if (!up) {
      failure = std::string("cannot bring the namespace's loopback up: ") + std::strerror(errno);
      return;
    }
    Body();
  });
  // failure is written only by the thread and read after this join, so no lock is needed; empty
  // means Body ran.
  thread.join();
  return failure;
}

ScriptedUdpPeer::ScriptedUdpPeer(Script script, uint16_t Port) {
  if (Port == 0) {
    socket_ = BoundSocket(SOCK_DGRAM, &port_);
  } else {
    socket_ = RawFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = LoopbackAddress(Port);
    if (!socket_.valid() ||
        bind(socket_.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address)) {
      throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(Port));
    }
    port_ = Port;
  }
  // The second socket always gets a system-picked port, so SendFromOtherPort answers from an
  // address other than the one the client sent to.
  other_ = BoundSocket(SOCK_DGRAM, &other_port_);
  // The thread starts last, once both sockets exist, because the script may call Receive or Send
  // at once.
  thread_ = std::thread([this, script = std::move(script)] { script(*this); });
}

ScriptedUdpPeer::~ScriptedUdpPeer() { Finish(); }

// done_ is set before the join, so a Receive in the script sees it within one 20 ms poll and
// returns nullopt. A second call finds the thread not joinable and only sets the flag.
void ScriptedUdpPeer::Finish() {
  done_ = true;
  if (thread_.joinable()) thread_.join();
}

// Polls in 20 ms steps so done_ and the deadline are rechecked between them. The 65536-byte buffer
// holds any UDP datagram and is then shrunk to the received length. A failed recvfrom is skipped,
// and only a returned datagram counts in received_.
std::optional<ScriptedUdpPeer::Datagram> ScriptedUdpPeer::Receive(std::chrono::milliseconds Limit) {
  const auto deadline = Clock::now() + Limit;
  while (!done_ && Clock::now() < deadline) {
    if (!PollFor(socket_.get(), POLLIN, std::chrono::milliseconds(20))) continue;
    Datagram datagram;
    datagram.data.resize(65536);
    socklen_t length = sizeof datagram.from;
    const ssize_t n = recvfrom(socket_.get(), datagram.data.data(), datagram.data.size(), 0,
                               reinterpret_cast<sockaddr *>(&datagram.from), &length);
    if (n < 0) continue;
    datagram.data.resize(static_cast<size_t>(n));
    ++received_;
    return datagram;
  }
  return std::nullopt;
}

void ScriptedUdpPeer::Send(const sockaddr_in &To, const std::string &Data) {
  sendto(socket_.get(), Data.data(), Data.size(), 0, reinterpret_cast<const sockaddr *>(&To), sizeof To);
}

void ScriptedUdpPeer::SendFromOtherPort(const sockaddr_in &To, const std::string &Data) {
  sendto(other_.get(), Data.data(), Data.size(), 0, reinterpret_cast<const sockaddr *>(&To), sizeof To);
}
