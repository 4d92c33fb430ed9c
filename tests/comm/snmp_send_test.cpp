// The SNMP request client against scripted UDP peers: what it sends, which
// datagram it takes as the reply, SNMPv3 engine synchronisation, time-outs,
// and single traps.
#include "comm/snmp_send.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "snmp/berutil.h"
#include "support/hex.h"
#include "support/snmp_agent.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kSysName = "1.3.6.1.2.1.1.5.0";
const std::string kEngine("\x80\x00\x7e\x99\x04\x61\x67\x65\x6e\x74", 10);

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A client aimed at Peer, with a v2c GetRequest for sysName in its Query.
void AimV2cGet(TSNMPSend &client, const ScriptedUdpPeer &peer, int32_t timeout = 10000) {
  client.TargetPort = peer.PortText();
  client.Timeout = timeout;
  client.Query().Version = 1;
  client.Query().Community = "public";
  client.Query().PDUType = PDU_GET;
  client.Query().AddBinding(kSysName, "", BER_NULL);
}

// The same Get as v3 authNoPriv, user "md5user" with its password.
void AimV3AuthGet(TSNMPSend &client, const ScriptedUdpPeer &peer, int32_t timeout = 10000) {
  AimV2cGet(client, peer, timeout);
  client.Query().Version = 3;
  client.Query().UserName = "md5user";
  client.Query().Password = "md5-auth-pass";
  client.Query().Flags = TV3Flags::AuthNoPriv;
}

// A decoded copy of a datagram the peer received.
struct Seen {
  int32_t version = 0, id = 0, msgId = 0, pduType = 0;
  std::string community, userName, engineId;
  int32_t boots = 0, time = 0;
  TV3Flags flags = TV3Flags::NoAuthNoPriv;
  bool reportable = false;
  int bindings = 0;
};

Seen Decode(const std::string &datagram) {
  TSNMPRec rec;
  rec.DecodeMessage(datagram);
  return {rec.Version,        rec.ID,       rec.MsgID,          rec.PDUType,
          rec.Community,      rec.UserName, rec.AuthEngineID,   rec.AuthEngineBoots,
          rec.AuthEngineTime, rec.Flags,    rec.FlagReportable, rec.BindingCount()};
}

std::string V2cResponse(int32_t id, const std::string &value) {
  TSNMPRec rec;
  rec.Version = 1;
  rec.Community = "public";
  rec.PDUType = PDU_RESPONSE;
  rec.ID = id;
  rec.AddBinding(kSysName, value, BER_OCTSTR);
  return rec.EncodeMessage();
}

// An SNMPv3 message from the agent's engine: msgID and request-id are both
// Id; with a Password it is authenticated with MD5 (a wrong password makes
// a wrong MAC).
std::string V3Message(int32_t id, int32_t pduType, const std::string &user, const std::string &password,
                      int32_t boots, int32_t time, const std::string &value = {}) {
  TSNMPRec rec;
  rec.Version = 3;
  rec.ID = id;
  rec.PDUType = pduType;
  rec.UserName = user;
  rec.Password = password;
  rec.Flags = password.empty() ? TV3Flags::NoAuthNoPriv : TV3Flags::AuthNoPriv;
  rec.AuthEngineID = kEngine;
  rec.AuthEngineBoots = boots;
  rec.AuthEngineTime = time;
  if (pduType == PDU_REPORT) {
    rec.AddBinding("1.3.6.1.6.3.15.1.1.4.0", "1", BER_COUNTER);  // usmStatsUnknownEngineIDs
  } else {
    rec.AddBinding(kSysName, value, BER_OCTSTR);
  }
  return rec.EncodeMessage();
}

// Answers an SNMPv3 discovery and returns the request that follows it.
std::optional<ScriptedUdpPeer::Datagram> AnswerDiscovery(ScriptedUdpPeer &peer, int32_t boots, int32_t time) {
  const auto discovery = peer.Receive();
  if (!discovery) return std::nullopt;
  peer.Send(discovery->from, V3Message(Decode(discovery->data).msgId, PDU_REPORT, "", "", boots, time));
  return peer.Receive();
}

TEST(SnmpSendTest, DefaultsAfterCreate) {
  TSNMPSend client;
  EXPECT_EQ(client.TargetHost, "127.0.0.1");
  EXPECT_EQ(client.TargetPort, "161");
  EXPECT_EQ(client.IPInterface, "0.0.0.0");
  EXPECT_EQ(client.Timeout, 5000);
  EXPECT_EQ(client.HostIP(), "");
  EXPECT_EQ(client.Buffer, "");
  EXPECT_EQ(client.Query().ID, 1);
  EXPECT_EQ(client.Query().BindingCount(), 0);
  EXPECT_EQ(client.Reply().BindingCount(), 0);
  // The socket comes into being with the first request.
  EXPECT_FALSE(client.Sock().IsOpen());
}

TEST(SnmpSendTest, V2cGetTakesTheAnswer) {
  Seen seen;
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    const auto query = p.Receive();
    if (!query) return;
    seen = Decode(query->data);
    p.Send(query->from, V2cResponse(seen.id, "agent-1"));
  });
  TSNMPSend client;
  AimV2cGet(client, peer);
  const int32_t id = client.Query().ID;
  ASSERT_TRUE(client.Request());
  peer.Finish();
  EXPECT_EQ(seen.version, 1);
  EXPECT_EQ(seen.community, "public");
  EXPECT_EQ(seen.pduType, 0xA0);
  EXPECT_EQ(seen.id, id);
  EXPECT_EQ(seen.bindings, 1);
  EXPECT_EQ(client.Query().ID, id + 1);
  EXPECT_EQ(client.HostIP(), "127.0.0.1");
  ASSERT_EQ(client.Reply().BindingCount(), 1);
  EXPECT_EQ(client.Reply().BindingAt(0)->Value, "agent-1");
  EXPECT_EQ(client.Buffer, V2cResponse(id, "agent-1"));
  EXPECT_EQ(client.Sock().LastError(), 0);
}

TEST(SnmpSendTest, RequestsOnOneClientSendConsecutiveIds) {
  std::vector<int32_t> ids;
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    for (int i = 0; i < 2; ++i) {
      const auto query = p.Receive();
      if (!query) return;
      ids.push_back(Decode(query->data).id);
      p.Send(query->from, V2cResponse(ids.back(), "x"));
    }
  });
  TSNMPSend client;
  AimV2cGet(client, peer);
  client.Query().ID = 41;
  ASSERT_TRUE(client.Request());
  ASSERT_TRUE(client.PerformRequest());  // the same as Request
  peer.Finish();
  EXPECT_EQ(ids, (std::vector<int32_t>{41, 42}));
}

// Only a datagram from the agent's address and port with the query's
// request-id counts; everything before it is skipped.
TEST(SnmpSendTest, SkipsDatagramsThatAreNotTheAnswer) {
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    const auto query = p.Receive();
    if (!query) return;
    const int32_t id = Decode(query->data).id;
    p.SendFromOtherPort(query->from, V2cResponse(id, "from another port"));
    p.Send(query->from, V2cResponse(id - 1, "late answer to an earlier request"));
    p.Send(query->from, V2cResponse(id + 1, "another request-id"));
    p.Send(query->from, "");
    p.Send(query->from, V2cResponse(id, "the answer"));
  });
  TSNMPSend client;
  AimV2cGet(client, peer);
  ASSERT_TRUE(client.Request());
  ASSERT_EQ(client.Reply().BindingCount(), 1);
  EXPECT_EQ(client.Reply().BindingAt(0)->Value, "the answer");
  EXPECT_EQ(client.HostIP(), "127.0.0.1");
  EXPECT_EQ(client.Buffer, V2cResponse(client.Query().ID - 1, "the answer"));
}

// A v3 reply counts when its msgID is the query's and, when it claims
// authentication, its MAC is right under the query's credentials. An
// authenticated query's answer must be authenticated, reports aside.
TEST(SnmpSendTest, V3SkipsWrongMacOtherMsgIdAndUnauthenticatedAnswers) {
  std::atomic<int> exchanges{0};
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    const auto query = AnswerDiscovery(p, 3, 7000);
    if (!query) return;
    exchanges = p.Received();
    const int32_t id = Decode(query->data).msgId;
    p.Send(query->from, V3Message(id, PDU_RESPONSE, "md5user", "not-the-password", 3, 7000, "forged MAC"));
    p.Send(query->from, V3Message(id + 7, PDU_RESPONSE, "md5user", "md5-auth-pass", 3, 7000, "other msgID"));
    p.Send(query->from, V3Message(id, PDU_RESPONSE, "md5user", "", 3, 7000, "unauthenticated"));
    p.Send(query->from, V3Message(id, PDU_RESPONSE, "md5user", "md5-auth-pass", 3, 7000, "the answer"));
  });
  TSNMPSend client;
  AimV3AuthGet(client, peer);
  ASSERT_TRUE(client.Request());
  ASSERT_EQ(client.Reply().BindingCount(), 1);
  EXPECT_EQ(client.Reply().BindingAt(0)->Value, "the answer");
  EXPECT_EQ(client.Reply().Flags, TV3Flags::AuthNoPriv);
  EXPECT_EQ(exchanges, 2);  // the discovery carried a time: no second one
}

// When only skipped datagrams came, the result is that of silence.
TEST(SnmpSendTest, OnlySkippedDatagramsEndAsATimeOut) {
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    const auto query = p.Receive();
    if (!query) return;
    const int32_t id = Decode(query->data).id;
    p.Send(query->from, V2cResponse(id + 1, "another request-id"));
    p.SendFromOtherPort(query->from, "not even SNMP");
    p.Send(query->from, "");
  });
  TSNMPSend client;
  AimV2cGet(client, peer, 500);
  client.Reply().AddBinding("1.3", "stale", BER_INT);
  const auto start = Clock::now();
  EXPECT_FALSE(client.Request());
  EXPECT_GE(MsSince(start), 500);
  EXPECT_EQ(client.HostIP(), "0.0.0.0");
  EXPECT_EQ(client.Buffer, "");
  EXPECT_EQ(client.Reply().BindingCount(), 0);
  EXPECT_EQ(client.Reply().ErrorStatus, 0);
  EXPECT_EQ(client.Reply().PDUType, 0);
  EXPECT_EQ(client.Sock().LastError(), 110);
}

// Datagrams that never stop coming do not stretch the wait, and the wait
// then ends as silence would: with the time-out's error 110. The flood has no
// pauses, so datagrams are still waiting when the time is up.
TEST(SnmpSendTest, AFloodOfOtherAnswersDoesNotStretchTheWait) {
  std::atomic<int> sent{0};
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    const auto query = p.Receive();
    if (!query) return;
    const std::string wrong = V2cResponse(Decode(query->data).id + 1, "wrong");
    while (!p.Done()) {
      p.Send(query->from, wrong);
      ++sent;
    }
  });
  TSNMPSend client;
  AimV2cGet(client, peer, 300);
  auto request = std::async(std::launch::async, [&] { return client.Request(); });
  // A limit for this one call: without the bound it would wait forever.
  ASSERT_EQ(request.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(request.get());
  EXPECT_GT(sent, 10);
  EXPECT_EQ(client.Sock().LastError(), 110);
  EXPECT_EQ(client.HostIP(), "0.0.0.0");
  EXPECT_EQ(client.Buffer, "");
  EXPECT_EQ(client.Reply().BindingCount(), 0);
}

// Bytes that are no SNMP message at all.
const std::string kNotSnmp("\x00garbage", 8);

// Datagrams from the agent's address and port that do not decode: no SNMP
// at all, one byte, and the answer cut short (its length runs past the data).
std::vector<std::string> Undecodable(const std::string &answer) {
  return {kNotSnmp, "\x30", answer.substr(0, answer.size() / 2), answer.substr(0, answer.size() - 1)};
}

// Anybody can send from the agent's address: a datagram that does not decode
// is skipped like any other, and the answer after it is taken.
TEST(SnmpSendTest, UndecodableDatagramsBeforeTheAnswerAreSkipped) {
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    const auto query = p.Receive();
    if (!query) return;
    const std::string answer = V2cResponse(Decode(query->data).id, "the answer");
    for (const std::string &datagram : Undecodable(answer)) p.Send(query->from, datagram);
    p.Send(query->from, answer);
  });
  TSNMPSend client;
  AimV2cGet(client, peer, 30000);
  ASSERT_TRUE(client.Request());
  ASSERT_EQ(client.Reply().BindingCount(), 1);
  EXPECT_EQ(client.Reply().BindingAt(0)->Value, "the answer");
  EXPECT_EQ(client.HostIP(), "127.0.0.1");
  EXPECT_EQ(client.Buffer, V2cResponse(client.Query().ID - 1, "the answer"));
  EXPECT_EQ(client.Sock().LastError(), 0);
}

// When nothing better came by the time-out, the result is that of a lone
// undecodable answer: the agent's address, the last such datagram, no
// socket error. Only after the whole wait, and not for one from another port.
TEST(SnmpSendTest, OnlyUndecodableDatagramsGiveTheUndecodableResultAfterTheTimeOut) {
  const std::string last("\x30\x7F\x02\x01", 4);
  for (const bool fromAgent : {true, false}) {
    SCOPED_TRACE(fromAgent ? "from the agent's port" : "from another port");
    ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
      const auto query = p.Receive();
      if (!query) return;
      const int32_t id = Decode(query->data).id;
      const auto send = [&](const std::string &datagram) {
        fromAgent ? p.Send(query->from, datagram) : p.SendFromOtherPort(query->from, datagram);
      };
      send(kNotSnmp);
      send(V2cResponse(id + 1, "another request-id"));
      send(last);
      p.Send(query->from, V2cResponse(id - 1, "late answer to an earlier request"));
      p.Send(query->from, "");
    });
    TSNMPSend client;
    AimV2cGet(client, peer, 5000);
    client.Reply().AddBinding("1.3", "stale", BER_INT);
    const auto start = Clock::now();
    EXPECT_FALSE(client.Request());
    EXPECT_GE(MsSince(start), 5000);
    EXPECT_EQ(client.HostIP(), fromAgent ? "127.0.0.1" : "0.0.0.0");
    EXPECT_EQ(client.Buffer, fromAgent ? last : "");
    EXPECT_EQ(client.Sock().LastError(), fromAgent ? 0 : 110);
    EXPECT_EQ(client.Reply().BindingCount(), 0);
    EXPECT_EQ(client.Reply().ErrorStatus, 0);
  }
}

const std::string kPrivPassword = "md5-priv-pass";

// The agent's answer with the security level Flags, user md5user.
std::string V3Answer(int32_t id, TV3Flags flags, const std::string &value) {
  TSNMPRec rec;
  rec.Version = 3;
  rec.ID = id;
  rec.PDUType = PDU_RESPONSE;
  rec.UserName = "md5user";
  rec.Password = "md5-auth-pass";
  rec.PrivPassword = kPrivPassword;
  rec.Flags = flags;
  rec.AuthEngineID = kEngine;
  rec.AuthEngineBoots = 3;
  rec.AuthEngineTime = 7000;
  rec.AddBinding(kSysName, value, BER_OCTSTR);
  return rec.EncodeMessage();
}

// An authPriv answer whose scoped PDU is not encrypted: its msgData is no
// OCTET STRING, so it cannot be decrypted.
std::string V3AnswerNotEncrypted(int32_t id) {
  std::string message = V3Answer(id, TV3Flags::AuthNoPriv, "in the clear");
  const std::string flags("\x04\x01\x01\x02\x01\x03", 6);  // msgFlags auth, msgSecurityModel USM
  const std::size_t at = message.find(flags);
  if (at != std::string::npos) message[at + 2] = '\x03';  // auth and priv
  return message;
}

void AimV3(TSNMPSend &client, const ScriptedUdpPeer &peer, TV3Flags flags, int32_t timeout) {
  AimV3AuthGet(client, peer, timeout);
  client.Query().Flags = flags;
  client.Query().PrivPassword = kPrivPassword;
}

// The same for SNMPv3 with authentication, and with privacy: the engine is
// learnt, datagrams that do not decode (or decrypt) before the answer are
// skipped, and with nothing else the result is theirs.
TEST(SnmpSendTest, V3UndecodableDatagramsAreSkippedToo) {
  for (const TV3Flags flags : {TV3Flags::AuthNoPriv, TV3Flags::AuthPriv}) {
    SCOPED_TRACE(flags == TV3Flags::AuthPriv ? "authPriv" : "authNoPriv");
    for (const bool answered : {true, false}) {
      SCOPED_TRACE(answered ? "then the answer" : "and nothing else");
      std::string last;
      ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
        const auto query = AnswerDiscovery(p, 3, 7000);
        if (!query) return;
        const int32_t id = Decode(query->data).msgId;
        const std::string answer = V3Answer(id, flags, "the answer");
        std::vector<std::string> undecodable = Undecodable(answer);
        if (flags == TV3Flags::AuthPriv) undecodable.push_back(V3AnswerNotEncrypted(id));
        for (const std::string &datagram : undecodable) p.Send(query->from, datagram);
        last = undecodable.back();
        if (answered) p.Send(query->from, answer);
      });
      TSNMPSend client;
      AimV3(client, peer, flags, answered ? 30000 : 5000);
      const auto start = Clock::now();
      EXPECT_EQ(client.Request(), answered);
      peer.Finish();
      EXPECT_EQ(client.HostIP(), "127.0.0.1");
      EXPECT_EQ(client.Sock().LastError(), 0);
      if (answered) {
        ASSERT_EQ(client.Reply().BindingCount(), 1);
        EXPECT_EQ(client.Reply().BindingAt(0)->Value, "the answer");
        EXPECT_EQ(client.Reply().Flags, flags);
      } else {
        EXPECT_GE(MsSince(start), 5000);
        EXPECT_EQ(client.Buffer, last);
        EXPECT_EQ(client.Reply().BindingCount(), 0);
        // The engine was learnt all the same.
        EXPECT_EQ(client.Query().AuthEngineID, kEngine);
      }
    }
  }
}

// The not-encrypted authPriv answer above is one the decoder refuses, and
// only because of its privacy flag.
TEST(SnmpSendTest, V3AnswerNotEncryptedDoesNotDecode) {
  TSNMPRec rec;
  rec.PrivPassword = kPrivPassword;
  EXPECT_TRUE(rec.DecodeMessage(V3Answer(5, TV3Flags::AuthNoPriv, "x")));
  EXPECT_FALSE(rec.DecodeMessage(V3AnswerNotEncrypted(5)));
  EXPECT_EQ(rec.Flags, TV3Flags::AuthPriv);
}

// An unauthenticated message to an authenticated request may be the agent's
// report of its own counters (wrong digest, unknown engine ...), which comes
// before it can authenticate anything; those lie under 1.3.6.1.6.3. A report
// that names anything else is skipped, and the real answer taken.
TEST(SnmpSendTest, UnauthenticatedReportsCountOnlyWithTheEngineCounters) {
  struct Case {
    const char *name;
    std::vector<std::string> oids;
    bool counts;
  };
  const std::vector<Case> cases = {
      {"usmStatsWrongDigests", {"1.3.6.1.6.3.15.1.1.5.0"}, true},
      {"usmStatsUnknownEngineIDs", {"1.3.6.1.6.3.15.1.1.4.0"}, true},
      {"snmpModules itself", {"1.3.6.1.6.3"}, true},
      {"two counters", {"1.3.6.1.6.3.15.1.1.2.0", "1.3.6.1.6.3.11.2.1.3.0"}, true},
      {"sysName", {"1.3.6.1.2.1.1.5.0"}, false},
      {"an arc beside snmpModules", {"1.3.6.1.6.30.1.0"}, false},
      {"above snmpModules", {"1.3.6.1.6"}, false},
      {"a counter and sysName", {"1.3.6.1.6.3.15.1.1.5.0", "1.3.6.1.2.1.1.5.0"}, false},
      // Every one of no bindings is under snmpModules: such a report proves nothing.
      {"no binding", {}, false},
  };
  for (const TV3Flags flags : {TV3Flags::NoAuthNoPriv, TV3Flags::AuthNoPriv, TV3Flags::AuthPriv}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (flags == TV3Flags::NoAuthNoPriv ? " noAuthNoPriv"
                                          : flags == TV3Flags::AuthNoPriv ? " authNoPriv"
                                                                          : " authPriv"));
      ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
        const auto query = AnswerDiscovery(p, 3, 7000);
        if (!query) return;
        const int32_t id = Decode(query->data).msgId;
        TSNMPRec report;
        report.Version = 3;
        report.ID = id;
        report.PDUType = PDU_REPORT;
        report.UserName = "md5user";
        report.AuthEngineID = kEngine;
        report.AuthEngineBoots = 3;
        report.AuthEngineTime = 7000;
        for (const std::string &oid : c.oids)
          report.AddBinding(oid, oid.starts_with("1.3.6.1.6.3") ? "1" : "FORGED-REPORT",
                            oid.starts_with("1.3.6.1.6.3") ? BER_COUNTER : BER_OCTSTR);
        p.Send(query->from, report.EncodeMessage());
        p.Send(query->from, V3Answer(id, flags, "the answer"));
      });
      TSNMPSend client;
      AimV3(client, peer, flags, 30000);
      ASSERT_TRUE(client.Request());
      // No security asked for: any report is an answer.
      if (c.counts || flags == TV3Flags::NoAuthNoPriv) {
        EXPECT_EQ(client.Reply().PDUType, 0xA8);
        EXPECT_EQ(client.Reply().Flags, TV3Flags::NoAuthNoPriv);
        std::vector<std::string> oids;
        for (int32_t i = 0; i < client.Reply().BindingCount(); ++i)
          oids.push_back(client.Reply().BindingAt(i)->OID);
        EXPECT_EQ(oids, c.oids);
      } else {
        EXPECT_EQ(client.Reply().PDUType, 0xA2);
        EXPECT_EQ(client.Reply().Flags, flags);
        EXPECT_EQ(client.Reply().FindBindingValue(kSysName), "the answer");
      }
    }
  }
}

// The first sub-identifier holds the first two arcs as 40 x + y: bytes 27,
// 28, 4F and 50 are 0.39, 1.0, 1.39 and 2.0, as names and as values.
TEST(SnmpSendTest, AnswerWithFirstArcsOnEitherSideOfTheirBoundaries) {
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    const auto query = p.Receive();
    if (!query) return;
    p.Send(query->from, Hex("30 3C 02 01 01 04 06 70 75 62 6C 69 63"   // v2c, community "public"
                            " A2 2F 02 01 01 02 01 00 02 01 00 30 24"  // request-id 1
                            " 30 07 06 01 27 06 02 4F 05"
                            " 30 07 06 01 28 06 02 50 05"
                            " 30 07 06 01 4F 06 02 27 05"
                            " 30 07 06 01 50 06 02 28 05"));
  });
  TSNMPSend client;
  AimV2cGet(client, peer);
  ASSERT_EQ(client.Query().ID, 1);
  ASSERT_TRUE(client.Request());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"0.39", "1.39.5"}, {"1.0", "2.0.5"}, {"1.39", "0.39.5"}, {"2.0", "1.0.5"}};
  std::vector<std::pair<std::string, std::string>> bindings;
  for (int32_t i = 0; i < client.Reply().BindingCount(); ++i) {
    bindings.emplace_back(client.Reply().BindingAt(i)->OID, client.Reply().BindingAt(i)->Value);
    EXPECT_EQ(client.Reply().BindingAt(i)->ValueType, 0x06);
  }
  EXPECT_EQ(bindings, expected);
}

TEST(SnmpSendTest, SilentAgentTimesOut) {
  ScriptedUdpPeer peer([](ScriptedUdpPeer &p) { p.Receive(); });
  TSNMPSend client;
  AimV2cGet(client, peer, 400);
  const int32_t id = client.Query().ID;
  const auto start = Clock::now();
  EXPECT_FALSE(client.Request());
  EXPECT_GE(MsSince(start), 400);
  EXPECT_EQ(client.HostIP(), "0.0.0.0");
  EXPECT_EQ(client.Reply().BindingCount(), 0);
  EXPECT_EQ(client.Query().ID, id + 1);
  EXPECT_EQ(client.Sock().LastError(), 110);
  EXPECT_EQ(client.Sock().GetErrorDescEx(), "Connection timed out");
}

// A host text that cannot resolve fails the send: nothing is received and
// the reply and HostIP stay as they were.
TEST(SnmpSendTest, HostThatDoesNotResolveFailsTheSend) {
  TSNMPSend client;
  client.TargetHost = "300.1.2.3";
  client.Query().PDUType = PDU_GET;
  client.Reply().AddBinding("1.3", "kept", BER_INT);
  EXPECT_FALSE(client.Request());
  EXPECT_EQ(client.Sock().LastError(), 11001);
  EXPECT_EQ(client.Sock().GetErrorDescEx(), "Host not found");
  EXPECT_EQ(client.HostIP(), "");
  ASSERT_EQ(client.Reply().BindingCount(), 1);
  EXPECT_EQ(client.Reply().BindingAt(0)->Value, "kept");
}

// An SNMPv3 request to a silent agent makes three exchanges, each waiting
// the whole time-out: discovery, the second synchronisation, the request.
TEST(SnmpSendTest, V3ToASilentAgentMakesThreeExchanges) {
  std::vector<Seen> seen;
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    while (auto datagram = p.Receive(30s)) seen.push_back(Decode(datagram->data));
  });
  TSNMPSend client;
  AimV3AuthGet(client, peer, 300);
  client.Query().ID = 77;
  const auto start = Clock::now();
  EXPECT_FALSE(client.Request());
  EXPECT_GE(MsSince(start), 900);
  peer.Finish();
  // The third datagram was sent before the last wait began.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].userName, "");
  EXPECT_EQ(seen[0].msgId, 1);
  EXPECT_EQ(seen[1].userName, "md5user");
  EXPECT_EQ(seen[1].msgId, 1);
  EXPECT_EQ(seen[2].msgId, 77);
  EXPECT_EQ(client.HostIP(), "0.0.0.0");
}

// A discovery report with engine time 0 makes a second exchange as the
// query's user, whose authenticated report gives boots and time; the request
// then carries them.
TEST(SnmpSendTest, SyncEngineAsksAgainWhenTheTimeIsZero) {
  std::vector<std::string> datagrams;
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    const auto second = AnswerDiscovery(p, 0, 0);
    if (!second) return;
    datagrams.push_back(second->data);
    p.Send(second->from,
           V3Message(Decode(second->data).msgId, PDU_REPORT, "md5user", "md5-auth-pass", 5, 1000));
    const auto query = p.Receive();
    if (!query) return;
    datagrams.push_back(query->data);
    p.Send(query->from,
           V3Message(Decode(query->data).msgId, PDU_RESPONSE, "md5user", "md5-auth-pass", 5, 1000, "synced"));
  });
  TSNMPSend client;
  AimV3AuthGet(client, peer);
  const uint64_t before = SnmpTickMs();
  ASSERT_TRUE(client.Request());
  peer.Finish();
  ASSERT_EQ(datagrams.size(), 2u);

  TSNMPRec second;
  second.Password = "md5-auth-pass";
  ASSERT_TRUE(second.DecodeMessage(datagrams[0]));
  EXPECT_EQ(second.UserName, "md5user");
  EXPECT_EQ(second.AuthEngineID, kEngine);
  EXPECT_EQ(second.Flags, TV3Flags::AuthNoPriv);
  EXPECT_TRUE(second.FlagReportable);
  EXPECT_EQ(second.PDUType, 0xA0);
  EXPECT_EQ(second.MsgID, 1);
  EXPECT_EQ(second.AuthEngineBoots, 0);
  EXPECT_EQ(second.AuthEngineTime, 0);
  EXPECT_EQ(second.BindingCount(), 0);
  EXPECT_TRUE(second.VerifyAuthentication(datagrams[0]));

  const Seen query = Decode(datagrams[1]);
  EXPECT_EQ(query.engineId, kEngine);
  EXPECT_EQ(query.boots, 5);
  EXPECT_GE(query.time, 1000);
  EXPECT_EQ(client.Query().AuthEngineID, kEngine);
  EXPECT_EQ(client.Query().AuthEngineBoots, 5);
  EXPECT_EQ(client.Query().AuthEngineTime, 1000);
  EXPECT_GE(client.Query().AuthEngineTimeStamp, before);
  ASSERT_EQ(client.Reply().BindingCount(), 1);
  EXPECT_EQ(client.Reply().BindingAt(0)->Value, "synced");
}

// Only an engine time of 0 in the discovery's report makes the second
// exchange, whatever the boots; the request then carries the boots and time
// that exchange learnt, and otherwise those of the discovery.
TEST(SnmpSendTest, OnlyAZeroEngineTimeMakesASecondSyncExchange) {
  struct Case {
    int32_t boots, time;  // in the discovery's report
    std::size_t exchanges;
    int32_t learnt_boots, learnt_time;
  };
  const Case cases[] = {
      {5, 0, 3, 9, 1000},
      {0, 0, 3, 9, 1000},
      {0, 7000, 2, 0, 7000},
      {3, 7000, 2, 3, 7000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("boots " + std::to_string(c.boots) + ", time " + std::to_string(c.time));
    std::vector<Seen> seen;  // what came after the discovery
    ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
      auto next = AnswerDiscovery(p, c.boots, c.time);
      if (!next) return;
      seen.push_back(Decode(next->data));
      if (seen.back().bindings == 0) {  // the second synchronisation
        p.Send(next->from, V3Message(seen.back().msgId, PDU_REPORT, "md5user", "md5-auth-pass", 9, 1000));
        next = p.Receive();
        if (!next) return;
        seen.push_back(Decode(next->data));
      }
      p.Send(next->from,
             V3Message(seen.back().msgId, PDU_RESPONSE, "md5user", "md5-auth-pass", 9, 1000, "value"));
    });
    TSNMPSend client;
    AimV3AuthGet(client, peer);
    client.Query().ID = 77;
    EXPECT_TRUE(client.Request());
    peer.Finish();
    ASSERT_EQ(1 + seen.size(), c.exchanges);
    if (c.exchanges == 3) {
      EXPECT_EQ(seen[0].userName, "md5user");
      EXPECT_EQ(seen[0].msgId, 1);
    }
    EXPECT_EQ(seen.back().msgId, 77);
    EXPECT_EQ(seen.back().bindings, 1);
    EXPECT_EQ(seen.back().boots, c.learnt_boots);
    EXPECT_EQ(client.Query().AuthEngineBoots, c.learnt_boots);
    EXPECT_EQ(client.Query().AuthEngineTime, c.learnt_time);
  }
}

// The agent's clock as learnt is advanced by the time that has passed since
// the reply that carried it.
TEST(SnmpSendTest, QueryCarriesTheEngineTimeAdvancedSinceTheSync) {
  int32_t sentTime = -1;
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    const auto query = AnswerDiscovery(p, 2, 500);
    if (query) sentTime = Decode(query->data).time;
  });
  TSNMPSend client;
  AimV2cGet(client, peer, 300);
  client.Query().Version = 3;
  TV3Sync sync;
  const uint64_t before = SnmpTickMs();
  client.SyncEngine(sync);
  EXPECT_EQ(sync.SyncEngineID, kEngine);
  EXPECT_EQ(sync.SyncBoots, 2);
  EXPECT_EQ(sync.SyncTime, 500);
  EXPECT_GE(sync.SyncStamp, before);
  EXPECT_LE(sync.SyncStamp, SnmpTickMs());

  client.Query().AuthEngineID = sync.SyncEngineID;
  client.Query().AuthEngineBoots = sync.SyncBoots;
  client.Query().AuthEngineTime = sync.SyncTime;
  client.Query().AuthEngineTimeStamp = sync.SyncStamp;
  std::this_thread::sleep_for(2100ms);
  client.Exchange(client.Query(), client.Reply());
  peer.Finish();
  EXPECT_GE(sentTime, 502);
}

// What the synchronisation learnt stays in Query when the request itself
// gets no answer.
TEST(SnmpSendTest, QueryKeepsTheLearntEngineWhenTheRequestFails) {
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) { AnswerDiscovery(p, 9, 4242); });
  TSNMPSend client;
  AimV2cGet(client, peer, 300);
  client.Query().Version = 3;
  EXPECT_FALSE(client.Request());
  EXPECT_EQ(client.Query().AuthEngineID, kEngine);
  EXPECT_EQ(client.Query().AuthEngineBoots, 9);
  EXPECT_EQ(client.Query().AuthEngineTime, 4242);
  EXPECT_NE(client.Query().AuthEngineTimeStamp, 0u);
}

// A v3 query whose key cannot be derived is not sent: the request fails and
// the ID does not grow.
TEST(SnmpSendTest, V3QueryWithoutPasswordIsNotSent) {
  std::atomic<int> received{0};
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    AnswerDiscovery(p, 1, 100);
    received = p.Received();
  });
  TSNMPSend client;
  AimV2cGet(client, peer, 300);
  client.Query().Version = 3;
  client.Query().UserName = "md5user";
  client.Query().Flags = TV3Flags::AuthNoPriv;
  client.Query().ID = 30;
  EXPECT_FALSE(client.Request());
  peer.Finish();
  EXPECT_EQ(received, 1);  // the discovery only
  EXPECT_EQ(client.Query().ID, 30);
  EXPECT_EQ(client.Buffer, "");
}

TEST(SnmpSendTest, SendTrapRecordSendsOneDatagram) {
  std::promise<std::string> datagram;
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    const auto trap = p.Receive();
    datagram.set_value(trap ? trap->data : std::string());
  });
  TSNMPSend client;
  client.TargetPort = peer.PortText();
  client.Query().PDUType = PDU_TRAP;
  client.Query().OldTrapEnterprise = "1.3.6.1.4.1.32473";
  client.Query().OldTrapHost = "10.1.2.3";
  client.Query().OldTrapGen = 6;
  client.Query().OldTrapSpec = 2;
  client.Query().OldTrapTimeTicks = 321;
  client.Query().AddBinding("1.3.6.1.4.1.32473.1", "door open", BER_OCTSTR);
  ASSERT_TRUE(client.SendTrapRecord());
  TSNMPRec trap;
  ASSERT_TRUE(trap.DecodeMessage(datagram.get_future().get()));
  EXPECT_EQ(trap.PDUType, PDU_TRAP);
  EXPECT_EQ(trap.OldTrapEnterprise, "1.3.6.1.4.1.32473");
  EXPECT_EQ(trap.OldTrapHost, "10.1.2.3");
  EXPECT_EQ(trap.OldTrapGen, 6);
  EXPECT_EQ(trap.OldTrapSpec, 2);
  EXPECT_EQ(trap.OldTrapTimeTicks, 321u);
  ASSERT_EQ(trap.BindingCount(), 1);
  EXPECT_EQ(trap.BindingAt(0)->Value, "door open");
}

// A trap is taken from any sender on the local port TargetPort.
TEST(SnmpSendTest, ReceiveTrapRecordTakesOneDatagramFromAnySender) {
  TSNMPRec trap;
  trap.Community = "traps";
  trap.PDUType = PDU_TRAP;
  trap.OldTrapEnterprise = "1.3.6.1.4.1.32473";
  trap.OldTrapHost = "192.0.2.9";
  trap.OldTrapGen = 6;
  trap.OldTrapSpec = 4;
  trap.OldTrapTimeTicks = 4000000000u;
  trap.AddBinding("1.3.6.1.4.1.32473.2", "7", BER_INT);
  const std::string datagram = trap.EncodeMessage();

  const uint16_t port = FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  // Sent again and again, so that one arrives once the client listens.
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    uint16_t own = 0;
    RawFd fd = BoundSocket(SOCK_DGRAM, &own);
    while (!stop) {
      SendDatagram(fd.get(), port, datagram);
      std::this_thread::sleep_for(20ms);
    }
  });
  TSNMPSend client;
  client.TargetPort = std::to_string(port);
  const bool received = client.ReceiveTrapRecord();
  stop = true;
  sender.join();
  ASSERT_TRUE(received);
  EXPECT_EQ(client.HostIP(), "127.0.0.1");
  EXPECT_EQ(client.Buffer, datagram);
  EXPECT_EQ(client.Reply().Community, "traps");
  EXPECT_EQ(client.Reply().OldTrapHost, "192.0.2.9");
  EXPECT_EQ(client.Reply().OldTrapSpec, 4);
  EXPECT_EQ(client.Reply().OldTrapTimeTicks, 4000000000u);
  ASSERT_EQ(client.Reply().BindingCount(), 1);
  EXPECT_EQ(client.Reply().BindingAt(0)->Value, "7");
}

// A port the client cannot bind shows as a receive that times out.
TEST(SnmpSendTest, ReceiveTrapRecordOnAPortInUseTimesOut) {
  uint16_t port = 0;
  RawFd holder = BoundSocket(SOCK_DGRAM, &port);
  TSNMPSend client;
  client.TargetPort = std::to_string(port);
  client.Timeout = 300;
  const auto start = Clock::now();
  EXPECT_FALSE(client.ReceiveTrapRecord());
  EXPECT_GE(MsSince(start), 300);
  EXPECT_EQ(client.HostIP(), "0.0.0.0");
  EXPECT_EQ(client.Buffer, "");
}

// The IPv4 name servers the machine's resolver asks; its default when none.
std::vector<std::string> NameServers() {
  std::vector<std::string> servers;
  std::ifstream file("/etc/resolv.conf");
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    in_addr parsed{};
    if (words >> keyword >> address && keyword == "nameserver" &&
        inet_pton(AF_INET, address.c_str(), &parsed) == 1) {
      servers.push_back(address);
    }
  }
  if (servers.empty()) servers.push_back("127.0.0.1");
  return servers;
}

// A name lookup counts inside Timeout: with name servers that never answer
// (inside a network namespace of the test's own, at the addresses the
// machine's resolver uses), the request ends at its time-out with the
// host-not-found error, long before the resolver's own retry.
TEST(SnmpSendTest, NameLookupEndsWithTheTimeout) {
  const std::vector<std::string> servers = NameServers();
  const std::string ip = FindProgram("ip");
  ASSERT_FALSE(ip.empty()) << "ip (Debian package iproute2) is missing";
  const std::string failure = RunInPrivateNetwork([&] {
    std::vector<RawFd> silent;
    for (const std::string &server : servers) {
      if (server.rfind("127.", 0) != 0) {
        std::string output;
        ASSERT_EQ(RunToEnd({ip, "addr", "add", server + "/32", "dev", "lo"}, &output), 0) << output;
      }
      RawFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
      const sockaddr_in address = LoopbackAddress(53, server.c_str());
      ASSERT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << server;
      silent.push_back(std::move(fd));
    }
    TSNMPSend client;
    client.TargetHost = "agent.lookup-test.example";
    client.Timeout = 500;
    client.Query().PDUType = PDU_GET;
    const auto start = Clock::now();
    EXPECT_FALSE(client.Request());
    EXPECT_GE(MsSince(start), 500);
    EXPECT_EQ(client.Sock().LastError(), 11001);
    EXPECT_EQ(client.HostIP(), "");
    // The resolver asked (A and AAAA at most) and was not yet asking again.
    int queries = 0;
    for (const RawFd &fd : silent) {
      while (ReceiveDatagram(fd.get(), 0ms)) ++queries;
    }
    EXPECT_GE(queries, 1);
    EXPECT_LE(queries, 2);
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
