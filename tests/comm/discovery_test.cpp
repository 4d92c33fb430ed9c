#include "comm/discovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "comm/notify.h"
#include "comm/settings.h"
#include "comm/socket.h"
#include "support/loopback_peer.h"
#include "support/notify_recorder.h"
#include "support/scoped_setting.h"
#include "support/worker_registry.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// ------------------------------------------------------------ reply parsing

TEST(ParseDiscoveryReplyTest, Table) {
  struct Case {
    const char *name;
    std::string answer, hostname, serial_mac, address;
  };
  const std::vector<Case> cases = {
      {"CR LF lines, blanks removed, dashes become colons", "My Box\r\n02-00-5e-12-34-56\r\n192.168.1.50\r\n",
       "MyBox", "02:00:5e:12:34:56", "192.168.1.50"},
      {"LF lines", "Box\n02.00.5E.12.34.56\n10.0.0.1\n", "Box", "02:00:5E:12:34:56", "10.0.0.1"},
      {"CR lines", "Box\r02:00:5E:12:34:56\r10.0.0.1", "Box", "02:00:5E:12:34:56", "10.0.0.1"},
      {"no line break: everything is the address", "http://10.0.0.9 answers without any break", "", "",
       "http://10.0.0.9answerswithoutanybreak"},
      {"one line break: no serial/MAC", "Box\r\n10.0.0.1", "Box", "", "10.0.0.1"},
      {"a fourth line joins the address", "Box\r\nAA-BB\r\n10.0.0.1\r\nextra\r\n", "Box", "AA:BB",
       "10.0.0.1extra"},
      {"CR CR LF: the serial/MAC line becomes the address", "Box\r\r\n02-00-5e-12-34-56\r\r\n10.0.0.1\r\r\n",
       "Box", "", "02-00-5e-12-34-5610.0.0.1"},
      {"an empty CR LF line stays one empty line", "Box\r\n\r\n02-00\r\n10.0.0.1", "Box", "",
       "02-0010.0.0.1"},
      {"an empty LF line disappears", "Box\n\n02-00\n10.0.0.1", "Box", "02:00", "10.0.0.1"},
      {"three LFs become two", "A\n\n\nB\nC", "A", "", "BC"},
      {"other control bytes and NUL stay", "Ho\tst\r\nAA\0BB\r\n1.2.3.4\x07"s, "Ho\tst", "AA\0BB"s,
       "1.2.3.4\x07"},
      {"empty answer", "", "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const DiscoveryReply reply = ParseDiscoveryReply(c.answer);
    EXPECT_EQ(reply.Hostname, c.hostname);
    EXPECT_EQ(reply.SerialMac, c.serial_mac);
    EXPECT_EQ(reply.Address, c.address);
  }
}

// ------------------------------------------------------------- found list

// Posts a device the way a run does: only when it is not already found.
bool Offer(FoundList &found, const std::string &serial_mac) {
  if (found.IsAlreadyFound(serial_mac)) return false;
  found.Add(serial_mac);
  return true;
}

TEST(FoundListTest, MatchesTheFirst17CharactersInAnyCase) {
  struct Step {
    std::string serial_mac;
    bool posted;
  };
  const std::vector<Step> steps = {
      {"02:00:5e:12:34:56", true},
      {"02:00:5E:12:34:56", false},     // other letter case
      {"02:00:5e:12:34:56:77", false},  // only 17 characters are compared
      {"02:00:5e:12:34:57", true},
      {"02:00:5e:12:34:5", true},  // 16 characters: never found
      {"02:00:5e:12:34:5", true},
      {"", true},
      {"", true},
      {"zz:zz:zz:zz:zz:zz", true},
      {"ZZ:ZZ:ZZ:ZZ:ZZ:ZZ", false},
  };
  FoundList found;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.serial_mac);
    EXPECT_EQ(Offer(found, step.serial_mac), step.posted);
  }
  EXPECT_EQ(found.FoundCount(), 7);
}

std::string NumberedMac(int n) {
  char text[18];
  std::snprintf(text, sizeof text, "02:00:5e:%02X:%02X:%02X", (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
  return text;
}

TEST(FoundListTest, RemembersEveryDeviceBeyond1025) {
  FoundList found;
  const int devices = 3000;
  for (int n = 0; n < devices; ++n) ASSERT_TRUE(Offer(found, NumberedMac(n))) << n;
  EXPECT_EQ(found.FoundCount(), devices);
  // None is forgotten, the ones around the old limit of 1025 slots included.
  for (int n : {0, 1023, 1024, 1025, 1026, devices - 1}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(Offer(found, NumberedMac(n)));
  }
  EXPECT_EQ(found.FoundCount(), devices);
}

// ------------------------------------------------------- local address list

TEST(GetLocalIPv4ListTest, Table) {
  struct Case {
    std::vector<std::string> resolved;
    std::string list;
  };
  const std::vector<Case> cases = {
      {{}, "0.0.0.0,"},
      {{"::1"}, ","},
      {{"192.168.1.10", "fe80::1", "10.0.0.3"}, "192.168.1.10,10.0.0.3,"},
      {{"10.0.0.3", "192.168.1.10"}, "10.0.0.3,192.168.1.10,"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(IPv4ListText(c.resolved), c.list);
  }
}

// The host's own list, with a host name every Debian hosts file resolves
// ("localhost": 127.0.0.1 and ::1), set in a host-name namespace of one
// thread, so that nothing asks a name server and the answer is known.
TEST(GetLocalIPv4ListTest, ResolvesTheLocalHostName) {
  std::string list, failure;
  std::thread named([&] {
    if (unshare(CLONE_NEWUTS) != 0) {
      failure = std::string("unshare(CLONE_NEWUTS): ") + std::strerror(errno);
    } else if (sethostname("localhost", 9) != 0) {
      failure = std::string("sethostname: ") + std::strerror(errno);
    } else {
      list = GetLocalIPv4List();
    }
  });
  named.join();
  ASSERT_EQ(failure, "") << "the test needs root for a host-name namespace";
  EXPECT_EQ(list, "127.0.0.1,");
}

// ------------------------------------------------------------ discovery runs

// Restores the shared settings a discovery test changes when the test ends,
// and waits for the worker to be gone before the next test starts.
class DiscoveryRunTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // RunningWorkerCount() takes the registry's lock, so once it reads 0 the
    // worker thread has finished with everything shared.
    EXPECT_TRUE(WaitForWorkersToLeave());
    EXPECT_FALSE(DiscoveryRunning());
  }

  ScopedSetting<std::string> broadcast_addr_{BroadcastAddr, BroadcastAddr};
  ScopedSetting<int32_t> discovery_port_{DiscoveryPort, DiscoveryPort};
  ScopedSetting<int32_t> recv_timeout_{DiscoveryRecvTimeout, DiscoveryRecvTimeout};
  ScopedSetting<std::string> bind_list_{DiscoveryBindList, DiscoveryBindList};
  ScopedSetting<std::atomic<bool>> bind_all_{BindAllLocal, false};
  ScopedSetting<std::atomic<bool>> debug_log_{DebugLog, false};

  // The notes the run's worker posted, in its own order: StartDiscovery
  // posts its "Discovery thread Start..." line from the calling thread (this
  // one), so where that line falls among them is not fixed.
  static std::vector<RecordedNote> RunNotes(const NotifyRecorder &recorder) {
    std::vector<RecordedNote> notes = recorder.Notes();
    std::erase_if(notes, [caller = std::this_thread::get_id()](const RecordedNote &note) {
      return note.thread == caller;
    });
    return notes;
  }

  static std::string Describe(const std::vector<RecordedNote> &notes) {
    std::string text;
    for (const auto &note : notes) text += std::to_string(note.code) + " [" + note.Text() + "]\n";
    return text;
  }
};

// Waits for one probe on Fd and sends Answers back to its sender, all at
// once. Returns the probe and the sender's port; empty when none came.
std::pair<std::string, uint16_t> AnswerOneProbe(int fd, const std::vector<std::string> &answers) {
  if (!PollFor(fd, POLLIN, 30s)) return {};
  char buffer[2048];
  sockaddr_in sender{};
  socklen_t length = sizeof sender;
  const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&sender), &length);
  if (n < 0) return {};
  for (const auto &answer : answers) {
    sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr *>(&sender), length);
  }
  return {std::string(buffer, static_cast<std::size_t>(n)), ntohs(sender.sin_port)};
}

// A module stand-in on loopback: waits for the request, then sends Answers
// back to its sender, all at once.
class ScriptedResponder {
 public:
  explicit ScriptedResponder(std::vector<std::string> answers) : socket_(BoundSocket(SOCK_DGRAM, &port_)) {
    thread_ = std::thread([this, answers = std::move(answers)] {
      std::tie(request_, sender_port_) = AnswerOneProbe(socket_.get(), answers);
    });
  }
  ~ScriptedResponder() { Join(); }

  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  // Valid after Join().
  const std::string &request() const { return request_; }
  uint16_t sender_port() const { return sender_port_; }

 private:
  uint16_t port_ = 0;
  RawFd socket_;
  std::string request_;
  uint16_t sender_port_ = 0;
  std::thread thread_;
};

// The answers of one scripted module run, in the order it sends them.
const std::string kShortMac = "Short\r\n02:00:5e:12:34:5\r\n10.0.0.9\r\n";  // 16-character MAC
const std::string kNoBreak(31, '7');                                        // 31 bytes: an answer
const std::vector<std::string> kScriptedAnswers = {
    std::string(30, 'x'),  // 30 bytes: no answer
    "",
    "My Box\r\n02-00-5e-12-34-56\r\n192.168.1.50\r\n",
    "Other\r\n02.00.5E.12.34.56\r\n192.168.1.51\r\n",  // the same device again
    kShortMac,
    kShortMac,
    kNoBreak,
};

// A run with the debug log on against a module stand-in that sends the
// scripted answers. The responder holds 127.0.0.1 at the discovery port, so
// the worker's own bind to that port fails; as with any taken port, the
// request then leaves from a port the system picks and the answers come back
// there.
class ScriptedRunTest : public DiscoveryRunTest {
 protected:
  void Run() {
    ScriptedResponder responder(kScriptedAnswers);
    DiscoveryPort = responder.port();
    BroadcastAddr = "127.0.0.1";
    DebugLog = true;
    ASSERT_TRUE(StartDiscovery());
    second_start_ = StartDiscovery();           // a second start while the run goes on
    BroadcastAddr = "changed after the start";  // the run works on its own copy
    ASSERT_TRUE(recorder_.WaitFor(WN_DISCOVERY_ENDED));
    responder.Join();
    request_ = responder.request();
    sent_from_own_port_ = responder.sender_port() == responder.port();
  }

  // The notes of the given codes, as "code text" lines.
  std::vector<std::string> Lines(std::initializer_list<int> codes) const {
    std::vector<std::string> lines;
    for (const RecordedNote &note : RunNotes(recorder_)) {
      if (std::find(codes.begin(), codes.end(), note.code) != codes.end())
        lines.push_back(std::to_string(note.code) + " " + note.Text());
    }
    return lines;
  }

  NotifyRecorder recorder_;
  std::string request_;
  bool second_start_ = true;
  bool sent_from_own_port_ = true;
};

std::string Line(int code, const std::string &text) { return std::to_string(code) + " " + text; }

TEST_F(ScriptedRunTest, PostsEachNewDeviceOnceAndTheCount) {
  ASSERT_NO_FATAL_FAILURE(Run());
  EXPECT_EQ(request_, "Discovery: Who is out there?");
  EXPECT_FALSE(sent_from_own_port_);
  EXPECT_FALSE(second_start_);
  const std::vector<std::string> log = recorder_.Texts(WN_LOG);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Discovery thread Start..."), 1);

  // Serial/MACs of 16 characters and none at all are posted every time.
  EXPECT_EQ(Lines({WN_DEVICE_HOSTNAME, WN_DEVICE_MAC, WN_DEVICE_ADDRESS, WN_STATUS}),
            (std::vector<std::string>{
                Line(WN_STATUS, "Discovering: 0.0.0.0"),
                Line(WN_DEVICE_HOSTNAME, "MyBox"),
                Line(WN_DEVICE_MAC, "02:00:5e:12:34:56"),
                Line(WN_DEVICE_ADDRESS, "192.168.1.50"),
                Line(WN_DEVICE_HOSTNAME, "Short"),
                Line(WN_DEVICE_MAC, "02:00:5e:12:34:5"),
                Line(WN_DEVICE_ADDRESS, "10.0.0.9"),
                Line(WN_DEVICE_HOSTNAME, "Short"),
                Line(WN_DEVICE_MAC, "02:00:5e:12:34:5"),
                Line(WN_DEVICE_ADDRESS, "10.0.0.9"),
                Line(WN_DEVICE_HOSTNAME, ""),
                Line(WN_DEVICE_MAC, ""),
                Line(WN_DEVICE_ADDRESS, kNoBreak),
                Line(WN_STATUS, "Discovery done."),
            }));
  EXPECT_NE(std::find(log.begin(), log.end(), "Found: 4"), log.end());
  const std::vector<RecordedNote> notes = RunNotes(recorder_);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.front().code, WN_DISCOVERY_STARTED);
  EXPECT_EQ(notes.back().code, WN_DISCOVERY_ENDED);
}

TEST_F(ScriptedRunTest, TracesEveryStepInTheDebugLog) {
  ASSERT_NO_FATAL_FAILURE(Run());
  EXPECT_EQ(Lines({WN_LOG}), (std::vector<std::string>{
                                 Line(WN_LOG, "Discovery thread started"),
                                 Line(WN_LOG, "Bind to: 0.0.0.0,"),
                                 Line(WN_LOG, "Discovering: 0.0.0.0"),
                                 Line(WN_LOG, "Received from: 127.0.0.1  Length: 41"),
                                 Line(WN_LOG, "[My Box  02-00-5e-12-34-56  192.168.1.50  ]"),
                                 Line(WN_LOG, "Received from: 127.0.0.1  Length: 40"),
                                 Line(WN_LOG, "[Other  02.00.5E.12.34.56  192.168.1.51  ]"),
                                 Line(WN_LOG, "Received from: 127.0.0.1  Length: 35"),
                                 Line(WN_LOG, "[Short  02:00:5e:12:34:5  10.0.0.9  ]"),
                                 Line(WN_LOG, "Received from: 127.0.0.1  Length: 35"),
                                 Line(WN_LOG, "[Short  02:00:5e:12:34:5  10.0.0.9  ]"),
                                 Line(WN_LOG, "Received from: 127.0.0.1  Length: 31"),
                                 Line(WN_LOG, "[" + kNoBreak + "]"),
                                 Line(WN_LOG, "RECV Timeout"),
                                 Line(WN_LOG, "Sender stopped"),
                                 Line(WN_LOG, "Found: 4"),
                             }));
}

// One module on loopback that answers every probe, from whichever of the
// worker's bind addresses it comes, with the same serial/MAC.
class EveryProbeResponder {
 public:
  explicit EveryProbeResponder(int probes) : socket_(BoundSocket(SOCK_DGRAM, &port_)) {
    thread_ = std::thread([this, probes] {
      const std::string answer = "Kel Two\r\n02-00-5E-00-53-02\r\n127.0.0.1\r\n";
      for (int i = 0; i < probes; ++i) {
        if (!PollFor(socket_.get(), POLLIN, 30s)) return;
        char buffer[256];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t n =
            recvfrom(socket_.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&sender), &length);
        if (n < 0) return;
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
        senders_.push_back(std::string(address) + ":" + std::to_string(ntohs(sender.sin_port)));
        sendto(socket_.get(), answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr *>(&sender),
               length);
      }
    });
  }
  ~EveryProbeResponder() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  // "address:port" of each probe; valid after Join().
  const std::vector<std::string> &senders() const { return senders_; }

 private:
  uint16_t port_ = 0;
  RawFd socket_;
  std::vector<std::string> senders_;
  std::thread thread_;
};

// The found list lasts the whole run: a module that answers on two bind
// addresses is one device.
TEST_F(DiscoveryRunTest, AModuleThatAnswersOnTwoBindAddressesIsFoundOnce) {
  EveryProbeResponder module(2);
  DiscoveryPort = module.port();
  BroadcastAddr = "127.0.0.1";
  DiscoveryBindList = "127.0.0.1,127.0.0.2,";

  NotifyRecorder recorder;
  ASSERT_TRUE(StartDiscovery());
  ASSERT_TRUE(recorder.WaitFor(WN_DISCOVERY_ENDED));
  module.Join();

  // The bind to 127.0.0.1 finds the module's port taken; the one to
  // 127.0.0.2 works, so that probe leaves from the protocol's port.
  ASSERT_EQ(module.senders().size(), 2u);
  EXPECT_EQ(module.senders()[0].substr(0, 10), "127.0.0.1:");
  EXPECT_EQ(module.senders()[1], "127.0.0.2:" + std::to_string(module.port()));
  EXPECT_EQ(recorder.Texts(WN_DEVICE_HOSTNAME), std::vector<std::string>{"KelTwo"});
  EXPECT_EQ(recorder.Texts(WN_DEVICE_MAC), std::vector<std::string>{"02:00:5E:00:53:02"});
  EXPECT_EQ(recorder.Texts(WN_DEVICE_ADDRESS), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(
      recorder.Texts(WN_STATUS),
      (std::vector<std::string>{"Discovering: 127.0.0.1", "Discovering: 127.0.0.2", "Discovery done."}));
  std::vector<std::string> log = recorder.Texts(WN_LOG);
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"Discovery thread Start...", "Found: 1"}));
}

TEST_F(DiscoveryRunTest, UnresolvableBroadcastAddressSkipsEveryProbe) {
  BroadcastAddr = "300.1.1.1";
  DiscoveryBindList = "127.0.0.1,127.0.0.2,";

  NotifyRecorder recorder;
  ASSERT_TRUE(StartDiscovery());
  ASSERT_TRUE(recorder.WaitFor(WN_DISCOVERY_ENDED));

  EXPECT_EQ(recorder.Texts(WN_STATUS),
            (std::vector<std::string>{"Discovering: 127.0.0.1", "Discovering: 127.0.0.2", "Discovery done.",
                                      "No Kelvara Device found!"}));
  std::vector<std::string> log = recorder.Texts(WN_LOG);
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"!Sender failed with error code: 11001 : Host not found",
                                           "!Sender failed with error code: 11001 : Host not found",
                                           "Discovery thread Start...", "Found: 0"}));
  EXPECT_EQ(recorder.Count(WN_DEVICE_HOSTNAME), 0);
  EXPECT_EQ(RunNotes(recorder).back().code, WN_DISCOVERY_ENDED);
}

TEST_F(DiscoveryRunTest, StopAllWorkersEndsARunThatWaits) {
  uint16_t port = 0;
  RawFd silent = BoundSocket(SOCK_DGRAM, &port);  // takes the request, never answers
  DiscoveryPort = port;
  BroadcastAddr = "127.0.0.1";
  DiscoveryRecvTimeout = 600000;  // only a stop can end this probe in time

  NotifyRecorder recorder;
  ASSERT_TRUE(StartDiscovery());
  ASSERT_TRUE(recorder.WaitFor(WN_DISCOVERY_STARTED));
  ASSERT_TRUE(PollFor(silent.get(), POLLIN, 30s));  // the probe is waiting now
  EXPECT_TRUE(StopAllWorkers(std::chrono::seconds(30)));
  EXPECT_EQ(RunNotes(recorder).back().code, WN_DISCOVERY_ENDED);
  EXPECT_FALSE(DiscoveryRunning());
}

// The module login goes out with the automatic model/firmware query, so that
// query is only made to a module that answered for itself: an answer naming
// another host gets a log line instead.
TEST_F(DiscoveryRunTest, OnlyAnAnswerFromTheHostItNamesIsMarkedForTheAutomaticQuery) {
  // 43 bytes: "K", a MAC and an address at 192.0.2.9, sent here from 127.0.0.1.
  const std::string hostile =
      "\x4b\x0d\x0a\x30\x32\x3a\x30\x30\x3a\x35\x65\x3a\x30\x30\x3a\x30\x30\x3a\x30\x31\x0d\x0a"
      "\x68\x74\x74\x70\x3a\x2f\x2f\x31\x39\x32\x2e\x30\x2e\x32\x2e\x39\x3a\x38\x30\x0d\x0a"s;
  ASSERT_EQ(hostile.size(), 43u);
  ScriptedResponder responder({
      hostile,
      "Own\r\n02:00:5e:00:00:02\r\nhttp://127.0.0.1:8080/\r\n",
      "Named\r\n02:00:5e:00:00:03\r\nlocalhost:81\r\n",
      "Other\r\n02:00:5e:00:00:04\r\n127.0.0.2\r\n",
  });
  DiscoveryPort = responder.port();
  BroadcastAddr = "127.0.0.1";
  DiscoveryRecvTimeout = 1000;  // the responder's answers must come within it
  NotifyRecorder recorder;
  ASSERT_TRUE(StartDiscovery());
  ASSERT_TRUE(recorder.WaitFor(WN_DISCOVERY_ENDED));

  std::vector<std::string> after_address;
  const std::vector<RecordedNote> notes = RunNotes(recorder);
  for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
    if (notes[i].code != WN_DEVICE_ADDRESS) continue;
    after_address.push_back(std::to_string(notes[i + 1].code) + " " + notes[i + 1].Text());
  }
  EXPECT_EQ(
      after_address,
      (std::vector<std::string>{
          "104 No automatic Model/Firmware query for http://192.0.2.9:80: the answer came from 127.0.0.1, "
          "it names 192.0.2.9",
          "103 127.0.0.1",
          "103 127.0.0.1",
          "104 No automatic Model/Firmware query for 127.0.0.2: the answer came from 127.0.0.1, it names "
          "127.0.0.2",
      }))
      << Describe(notes);
}

TEST(SenderCheckFailureTest, NamesTheHostItsAddressAndTheSender) {
  EXPECT_EQ(
      SenderCheckFailure("http://evil.example:80", "10.0.0.5", "192.0.2.9", 0),
      "No automatic Model/Firmware query for http://evil.example:80: the answer came from 10.0.0.5, it names "
      "evil.example (192.0.2.9)");
  EXPECT_EQ(SenderCheckFailure("gone.example", "10.0.0.5", "", 11001),
            "No automatic Model/Firmware query for gone.example: the answer came from 10.0.0.5, its host "
            "gone.example does not resolve");
  // One line, whatever the address holds.
  EXPECT_EQ(SenderCheckFailure("a\nb", "10.0.0.5", "", 11001),
            "No automatic Model/Firmware query for a b: the answer came from 10.0.0.5, its host a b does not "
            "resolve");
}

// Datagrams that keep arriving never let the receive wait, where a stop used
// to be noticed; the loop itself must look at the flag.
TEST_F(DiscoveryRunTest, StopAllWorkersEndsARunUnderAFlood) {
  uint16_t port = 0;
  RawFd module = BoundSocket(SOCK_DGRAM, &port);
  DiscoveryPort = port;
  BroadcastAddr = "127.0.0.1";
  DiscoveryRecvTimeout = 600000;

  NotifyRecorder recorder;
  ASSERT_TRUE(StartDiscovery());
  ASSERT_TRUE(PollFor(module.get(), POLLIN, 30s));
  sockaddr_in probe{};
  socklen_t length = sizeof probe;
  char request[64];
  ASSERT_GT(recvfrom(module.get(), request, sizeof request, 0, reinterpret_cast<sockaddr *>(&probe), &length),
            0);

  // Short datagrams (no answers) from three senders, as fast as they go.
  std::atomic<bool> flooding{true};
  std::atomic<long> sent{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < 3; ++i) {
    senders.emplace_back([&] {
      uint16_t own = 0;
      RawFd socket = BoundSocket(SOCK_DGRAM, &own);
      const std::string datagram = "flood";
      while (flooding) {
        for (int j = 0; j < 64; ++j)
          if (sendto(socket.get(), datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr *>(&probe), length) > 0)
            ++sent;
      }
    });
  }
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (sent < 100000 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  const bool stopped = StopAllWorkers(std::chrono::seconds(10));
  const int running_then = RunningWorkerCount();
  flooding = false;
  for (auto &sender : senders) sender.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(running_then, 0);
  EXPECT_GE(sent, 100000);
}

// ------------------------------------------------- broadcast between namespaces

// Two network namespaces joined by a veth pair on 192.0.2.0/24 with default
// routes, so that 255.255.255.255 reaches the other side and nothing else.
class NamespacePair {
 public:
  NamespacePair() {
    const std::string id = std::to_string(getpid());
    a_ = "kdisc" + id + "a";
    b_ = "kdisc" + id + "b";
    const std::string va = "kdv" + id + "a";
    const std::string vb = "kdv" + id + "b";
    if (!Run("ip netns add " + a_)) {
      reason_ = "cannot create a network namespace (needs root and iproute2)";
      return;
    }
    created_a_ = true;
    created_b_ = Run("ip netns add " + b_);
    const std::vector<std::string> steps = {
        "ip link add " + va + " type veth peer name " + vb,
        "ip link set " + va + " netns " + a_,
        "ip link set " + vb + " netns " + b_,
        "ip -n " + a_ + " addr add 192.0.2.1/24 dev " + va,
        "ip -n " + b_ + " addr add 192.0.2.2/24 dev " + vb,
        "ip -n " + a_ + " link set lo up",
        "ip -n " + b_ + " link set lo up",
        "ip -n " + a_ + " link set " + va + " up",
        "ip -n " + b_ + " link set " + vb + " up",
        "ip -n " + a_ + " route add default via 192.0.2.2",
        "ip -n " + b_ + " route add default via 192.0.2.1",
    };
    if (!created_b_) {
      reason_ = "cannot create a second network namespace";
      return;
    }
    for (const auto &step : steps) {
      if (!Run(step)) {
        reason_ = "namespace set-up failed at: " + step;
        return;
      }
    }
  }
  ~NamespacePair() {
    // Deleting a namespace deletes its end of the veth pair, and so the pair.
    if (created_a_) Run("ip netns del " + a_);
    if (created_b_) Run("ip netns del " + b_);
  }

  bool ready() const { return reason_.empty(); }
  const std::string &reason() const { return reason_; }
  const std::string &a() const { return a_; }
  const std::string &b() const { return b_; }

  // Moves the calling thread into namespace Name; threads it starts later
  // are born there.
  static bool Enter(const std::string &name) {
    const int fd = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
  }

 private:
  static bool Run(const std::string &command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::string a_, b_, reason_;
  bool created_a_ = false, created_b_ = false;
};

TEST_F(DiscoveryRunTest, RealBroadcastBetweenNamespaces) {
  NamespacePair namespaces;
  if (!namespaces.ready()) GTEST_SKIP() << namespaces.reason();

  // The module: in namespace b, on the protocol's own port.
  std::promise<bool> responder_ready;
  std::string request;
  uint16_t request_port = 0;
  std::thread responder([&] {
    if (!NamespacePair::Enter(namespaces.b())) {
      responder_ready.set_value(false);
      return;
    }
    RawFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in any = LoopbackAddress(30303, "0.0.0.0");
    if (bind(fd.get(), reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0) {
      responder_ready.set_value(false);
      return;
    }
    responder_ready.set_value(true);
    std::tie(request, request_port) =
        AnswerOneProbe(fd.get(), {"Test Module\r\n02-00-5E-00-53-01\r\n192.0.2.2\r\n"});
  });
  ASSERT_TRUE(responder_ready.get_future().get()) << "cannot run the responder in its namespace";

  // The discovery: started from a thread in namespace a, so its worker runs there.
  BroadcastAddr = "255.255.255.255";
  DiscoveryPort = 30303;
  DebugLog = true;
  NotifyRecorder recorder;
  bool started = false;
  std::thread starter([&] { started = NamespacePair::Enter(namespaces.a()) && StartDiscovery(); });
  starter.join();
  if (!started) {
    responder.join();
    FAIL() << "cannot start the discovery in its namespace";
  }
  ASSERT_TRUE(recorder.WaitFor(WN_DISCOVERY_ENDED));
  responder.join();

  EXPECT_EQ(request, "Discovery: Who is out there?");
  EXPECT_EQ(request_port, 30303);  // the probe's own bind worked here
  EXPECT_EQ(recorder.Texts(WN_DEVICE_HOSTNAME), std::vector<std::string>{"TestModule"});
  EXPECT_EQ(recorder.Texts(WN_DEVICE_MAC), std::vector<std::string>{"02:00:5E:00:53:01"});
  EXPECT_EQ(recorder.Texts(WN_DEVICE_ADDRESS), std::vector<std::string>{"192.0.2.2"});
  const std::vector<std::string> log = recorder.Texts(WN_LOG);
  EXPECT_NE(std::find(log.begin(), log.end(), "Received from: 192.0.2.2  Length: 43"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Found: 1"), log.end());
}

}  // namespace
