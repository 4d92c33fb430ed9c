// The SNMP request client against net-snmp's snmpd on a free loopback port:
// v1, v2c and v3 Get and Set, an agent's error answers, a wrong v3 password,
// and datagrams in the agent's name that do not decode.
#include "support/snmp_agent.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comm/snmp_send.h"
#include "snmp/berutil.h"

namespace {

const std::string kSysContact = "1.3.6.1.2.1.1.4.0";
const std::string kSysName = "1.3.6.1.2.1.1.5.0";
const std::string kSysLocation = "1.3.6.1.2.1.1.6.0";

class SnmpAgentTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(agent.Failure(), ""); }

  // A client aimed at the agent with Query reset to Version and PDU.
  void Prepare(TSNMPSend &client, int32_t version, int32_t pdu, const std::string &community) {
    client.TargetPort = agent.PortText();
    client.Query().Reset();
    client.Query().Version = version;
    client.Query().PDUType = pdu;
    client.Query().Community = community;
  }

  // Query set up for an SNMPv3 user.
  void PrepareV3(TSNMPSend &client, int32_t pdu, const std::string &user, TV3Flags flags, TV3Auth auth,
                 const std::string &password, TV3Priv priv, const std::string &privPassword) {
    Prepare(client, 3, pdu, "");
    client.Query().UserName = user;
    client.Query().Flags = flags;
    client.Query().AuthMode = auth;
    client.Query().Password = password;
    client.Query().PrivMode = priv;
    client.Query().PrivPassword = privPassword;
    client.Query().FlagReportable = true;
  }

  // The value the agent answers a v2c Get of Oid with.
  std::string V2cGet(const std::string &oid) {
    TSNMPSend client;
    Prepare(client, 1, PDU_GET, kAgentReadCommunity);
    client.Query().AddBinding(oid, "", BER_NULL);
    if (!client.Request()) return "(no answer)";
    return client.Reply().FindBindingValue(oid);
  }

  SnmpAgent agent;
};

TEST_F(SnmpAgentTest, GetAndSetInV1AndV2c) {
  for (const int32_t version : {0, 1}) {
    SCOPED_TRACE(version == 0 ? "v1" : "v2c");
    TSNMPSend client;
    Prepare(client, version, PDU_GET, kAgentReadCommunity);
    client.Query().AddBinding(kSysLocation, "", BER_NULL);
    ASSERT_TRUE(client.Request());
    EXPECT_EQ(client.HostIP(), "127.0.0.1");
    EXPECT_EQ(client.Reply().Version, version);
    EXPECT_EQ(client.Reply().PDUType, PDU_RESPONSE);
    EXPECT_EQ(client.Reply().ErrorStatus, 0);
    ASSERT_EQ(client.Reply().BindingCount(), 1);
    EXPECT_EQ(client.Reply().BindingAt(0)->OID, kSysLocation);
    EXPECT_EQ(client.Reply().BindingAt(0)->Value, "Rack 7, room 12");
    EXPECT_EQ(client.Reply().BindingAt(0)->ValueType, BER_OCTSTR);

    const std::string contact = version == 0 ? "v1 operator" : "v2c operator";
    Prepare(client, version, PDU_SET, kAgentWriteCommunity);
    client.Query().AddBinding(kSysContact, contact, BER_OCTSTR);
    ASSERT_TRUE(client.Request());
    EXPECT_EQ(client.Reply().ErrorStatus, 0);
    EXPECT_EQ(client.Reply().FindBindingValue(kSysContact), contact);
    EXPECT_EQ(V2cGet(kSysContact), contact);
  }
}

// Error answers still make the request succeed; judging them is the caller's.
TEST_F(SnmpAgentTest, ErrorAnswersAreReplies) {
  TSNMPSend client;
  Prepare(client, 1, PDU_SET, kAgentWriteCommunity);
  client.Query().AddBinding(kSysLocation, "elsewhere", BER_OCTSTR);
  ASSERT_TRUE(client.Request());
  EXPECT_EQ(client.Reply().ErrorStatus, 17);  // notWritable
  EXPECT_EQ(client.Reply().ErrorIndex, 1);
  EXPECT_EQ(V2cGet(kSysLocation), "Rack 7, room 12");

  // An object that does not exist: a binding of type noSuchObject.
  Prepare(client, 1, PDU_GET, kAgentReadCommunity);
  client.Query().AddBinding("1.3.6.1.2.1.1.99.0", "", BER_NULL);
  ASSERT_TRUE(client.Request());
  EXPECT_EQ(client.Reply().ErrorStatus, 0);
  ASSERT_EQ(client.Reply().BindingCount(), 1);
  EXPECT_EQ(client.Reply().BindingAt(0)->ValueType, 0x80);
  EXPECT_EQ(client.Reply().BindingAt(0)->Value, "");
}

struct V3Case {
  const char *name;
  const char *user;
  TV3Flags flags;
  TV3Auth auth;
  const char *password;
  TV3Priv priv;
  const char *privPassword;
};

const V3Case kV3Cases[] = {
    {"noAuthNoPriv", kAgentNoAuthUser, TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5, "", TV3Priv::PrivDES, ""},
    {"MD5/DES", kAgentMd5User, TV3Flags::AuthPriv, TV3Auth::AuthMD5, kAgentMd5Password, TV3Priv::PrivDES,
     kAgentDesPassword},
    {"SHA/AES", kAgentShaUser, TV3Flags::AuthPriv, TV3Auth::AuthSHA1, kAgentShaPassword, TV3Priv::PrivAES,
     kAgentAesPassword},
};

TEST_F(SnmpAgentTest, V3GetAndSet) {
  for (const V3Case &c : kV3Cases) {
    SCOPED_TRACE(c.name);
    TSNMPSend client;
    PrepareV3(client, PDU_GET, c.user, c.flags, c.auth, c.password, c.priv, c.privPassword);
    client.Query().AddBinding(kSysLocation, "", BER_NULL);
    ASSERT_TRUE(client.Request());
    EXPECT_EQ(client.Reply().Version, 3);
    EXPECT_EQ(client.Reply().PDUType, PDU_RESPONSE);
    EXPECT_EQ(client.Reply().Flags, c.flags);
    EXPECT_EQ(client.Reply().FindBindingValue(kSysLocation), "Rack 7, room 12");
    // The engine learnt is the one that answered.
    EXPECT_EQ(client.Query().AuthEngineID, client.Reply().AuthEngineID);
    EXPECT_FALSE(client.Query().AuthEngineID.empty());

    if (c.flags == TV3Flags::NoAuthNoPriv) continue;  // a read-only user
    const std::string contact = std::string("set by ") + c.user;
    PrepareV3(client, PDU_SET, c.user, c.flags, c.auth, c.password, c.priv, c.privPassword);
    client.Query().AddBinding(kSysContact, contact, BER_OCTSTR);
    ASSERT_TRUE(client.Request());
    EXPECT_EQ(client.Reply().ErrorStatus, 0);
    EXPECT_EQ(V2cGet(kSysContact), contact);
  }
}

// A wrong password gets the agent's report (usmStatsWrongDigests) or no
// answer, never the variable.
TEST_F(SnmpAgentTest, V3WrongPasswordNeverGivesTheValue) {
  TSNMPSend client;
  client.Timeout = 1000;
  PrepareV3(client, PDU_GET, kAgentMd5User, TV3Flags::AuthNoPriv, TV3Auth::AuthMD5, "wrong-password",
            TV3Priv::PrivDES, "");
  client.Query().AddBinding(kSysLocation, "", BER_NULL);
  if (client.Request()) {
    EXPECT_EQ(client.Reply().PDUType, PDU_REPORT);
    ASSERT_EQ(client.Reply().BindingCount(), 1);
    EXPECT_EQ(client.Reply().BindingAt(0)->OID, "1.3.6.1.6.3.15.1.1.5.0");
  }
  EXPECT_EQ(client.Reply().FindBindingValue(kSysLocation), "");
  for (int32_t i = 0; i < client.Reply().BindingCount(); ++i) {
    EXPECT_NE(client.Reply().BindingAt(i)->Value, "Rack 7, room 12");
  }
}

// The agent tells a wrong password by its wrongDigests report, which comes
// without authentication: the request gets that report, after the engine
// was learnt, with and without privacy.
TEST_F(SnmpAgentTest, V3WrongPasswordGetsTheWrongDigestsReport) {
  for (const V3Case &c : kV3Cases) {
    if (c.flags == TV3Flags::NoAuthNoPriv) continue;
    for (const TV3Flags flags : {TV3Flags::AuthNoPriv, TV3Flags::AuthPriv}) {
      SCOPED_TRACE(std::string(c.name) + (flags == TV3Flags::AuthPriv ? " authPriv" : " authNoPriv"));
      TSNMPSend client;
      client.Timeout = 30000;
      PrepareV3(client, PDU_GET, c.user, flags, c.auth, "not-the-password", c.priv, c.privPassword);
      client.Query().AddBinding(kSysLocation, "", BER_NULL);
      ASSERT_TRUE(client.Request());
      EXPECT_EQ(client.Query().AuthEngineID, client.Reply().AuthEngineID);
      EXPECT_FALSE(client.Query().AuthEngineID.empty());
      EXPECT_EQ(client.Reply().PDUType, 0xA8);
      EXPECT_EQ(client.Reply().Flags, TV3Flags::NoAuthNoPriv);
      ASSERT_EQ(client.Reply().BindingCount(), 1);
      EXPECT_EQ(client.Reply().BindingAt(0)->OID, "1.3.6.1.6.3.15.1.1.5.0");
    }
  }
}

// Stands between the client and the agent and passes every datagram on.
// Before each of the agent's answers it sends the client, in the agent's
// name (from the relay's own port, the only one the client knows), copies
// of the answer cut short and bytes that are no SNMP, none of which decodes;
// before an answer that claims authentication also copies with one byte
// changed, whose MAC cannot match.
class MeddlingRelay {
 public:
  explicit MeddlingRelay(uint16_t agentPort) : agent_port_(agentPort) {
    uint16_t unused = 0;
    front_ = BoundSocket(SOCK_DGRAM, &port_);
    back_ = BoundSocket(SOCK_DGRAM, &unused);
    thread_ = std::thread([this] { Run(); });
  }
  ~MeddlingRelay() {
    done_ = true;
    thread_.join();
  }
  MeddlingRelay(const MeddlingRelay &) = delete;
  MeddlingRelay &operator=(const MeddlingRelay &) = delete;

  std::string PortText() const { return std::to_string(port_); }
  // Datagrams sent in the agent's name so far.
  int Forged() const { return forged_; }

 private:
  // Some dozens, so that they and the answer all fit the client's receive
  // buffer however late the client reads them.
  static std::vector<std::string> Forgeries(const std::string &answer) {
    std::vector<std::string> forged = {std::string("\x00garbage", 8)};
    const std::size_t step = std::max<std::size_t>(1, answer.size() / 20);
    for (std::size_t length = 1; length < answer.size(); length += step)
      forged.push_back(answer.substr(0, length));
    TSNMPRec rec;
    rec.DecodeMessage(answer);  // an encrypted one fails, its header read
    if (rec.Version == 3 && rec.Flags != TV3Flags::NoAuthNoPriv) {
      for (std::size_t at = 0; at < answer.size(); at += step) {
        std::string changed = answer;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        forged.push_back(std::move(changed));
      }
    }
    return forged;
  }

  void SendToClient(const std::string &data) {
    sendto(front_.get(), data.data(), data.size(), 0, reinterpret_cast<const sockaddr *>(&client_),
           sizeof client_);
  }

  void Run() {
    while (!done_) {
      pollfd fds[2] = {{front_.get(), POLLIN, 0}, {back_.get(), POLLIN, 0}};
      if (poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        std::string data(65536, '\0');
        socklen_t length = sizeof client_;
        const ssize_t n = recvfrom(front_.get(), data.data(), data.size(), 0,
                                   reinterpret_cast<sockaddr *>(&client_), &length);
        if (n >= 0) {
          data.resize(static_cast<std::size_t>(n));
          SendDatagram(back_.get(), agent_port_, data);
        }
      }
      if (fds[1].revents & POLLIN) {
        if (const auto answer = ReceiveDatagram(back_.get(), std::chrono::milliseconds(0))) {
          for (const std::string &forged : Forgeries(*answer)) {
            SendToClient(forged);
            ++forged_;
          }
          SendToClient(*answer);
        }
      }
    }
  }

  uint16_t agent_port_;
  uint16_t port_ = 0;
  RawFd front_;
  RawFd back_;
  sockaddr_in client_{};
  std::atomic<bool> done_{false};
  std::atomic<int> forged_{0};
  std::thread thread_;
};

// Datagrams in the agent's name that do not decode, or fail their MAC, do
// not cancel a request: the agent's answer after them is taken, in v2c and
// at every v3 security level, engine discovery included.
TEST_F(SnmpAgentTest, ForgedDatagramsBeforeEachAnswerAreSkipped) {
  MeddlingRelay relay(agent.Port());
  {
    SCOPED_TRACE("v2c");
    TSNMPSend client;
    Prepare(client, 1, PDU_GET, kAgentReadCommunity);
    client.TargetPort = relay.PortText();
    client.Timeout = 30000;
    client.Query().AddBinding(kSysLocation, "", BER_NULL);
    ASSERT_TRUE(client.Request());
    EXPECT_EQ(client.HostIP(), "127.0.0.1");
    EXPECT_EQ(client.Reply().FindBindingValue(kSysLocation), "Rack 7, room 12");
  }
  for (const V3Case &c : kV3Cases) {
    SCOPED_TRACE(c.name);
    const int forgedBefore = relay.Forged();
    TSNMPSend client;
    PrepareV3(client, PDU_GET, c.user, c.flags, c.auth, c.password, c.priv, c.privPassword);
    client.TargetPort = relay.PortText();
    client.Timeout = 30000;
    client.Query().AddBinding(kSysLocation, "", BER_NULL);
    ASSERT_TRUE(client.Request());
    EXPECT_EQ(client.Reply().PDUType, PDU_RESPONSE);
    EXPECT_EQ(client.Reply().Flags, c.flags);
    EXPECT_EQ(client.Reply().FindBindingValue(kSysLocation), "Rack 7, room 12");
    EXPECT_GT(relay.Forged() - forgedBefore, 40);
  }
}

}  // namespace
