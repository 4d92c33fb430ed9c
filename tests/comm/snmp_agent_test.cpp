// The SNMP request client against net-snmp's snmpd on a free loopback port:
// v1, v2c and v3 Get and Set, an agent's error answers, and a wrong v3
// password.
#include "support/snmp_agent.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
