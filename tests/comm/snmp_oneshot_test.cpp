// The one-shot SNMPv1 operations. They use the fixed ports 161 and 162, so
// their agents (snmpd, snmptrapd, scripted peers) run in a network namespace
// of the test's own, together with the operation under test.
#include "comm/snmp_oneshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "snmp/berutil.h"
#include "support/snmp_agent.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// MIB-2 system objects served by the net-snmp agent; kSysORTable is a table's entry OID, so its
// cells are kSysORTable.column.row.
const std::string kSysContact = "1.3.6.1.2.1.1.4.0";
const std::string kSysLocation = "1.3.6.1.2.1.1.6.0";
const std::string kSysORTable = "1.3.6.1.2.1.1.9.1";

// Elapsed milliseconds on the steady clock, so the checks that an operation really waited its 5000
// ms are unaffected by wall-clock changes.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A cell is the value in double quotes with inner quotes doubled, unless the value holds a control
// byte other than TAB or a NUL that is not its single last byte; then it is lowercase hex in
// quotes, e.g. "\x01\x02ab" gives "01026162".
TEST(WalkCellTextTest, QuotesAndHexForms) {
  struct Case {
    std::string value, cell;
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {std::string("\x01\x02"
                   "ab",
                   4),
       "\"01026162\""},
      {"tab\there", "\"tab\there\""},                            // TAB is no control byte here
      {"\x7F\xC3\xA9", "\"\x7F\xC3\xA9\""},                      // nor are 127 and high bytes
      {std::string("text\0", 5), std::string("\"text\0\"", 7)},  // one closing NUL is allowed
      {std::string("te\0xt", 5), "\"7465007874\""},              // a NUL inside is not
      {std::string("text\0\0", 6), "\"746578740000\""},          // nor two at the end
      {"line\r\n", "\"6c696e650d0a\""},
      {std::string("\"\x1F", 2), "\"221f\""},  // the hex form has no quote to double
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(WalkCellText(c.value), c.cell);
  }
}

// Strict order of dotted OIDs compared as numbers arc by arc: equal OIDs give false, and a proper
// prefix comes before its extensions.
TEST(OidAfterTest, ComparesArcByArc) {
  struct Case {
    const char *after, *before;
    bool result;
  };
  const Case cases[] = {
      {"1.3.6.1.2", "1.3.6.1.1", true},
      {"1.3.6.1.10", "1.3.6.1.9", true},  // numbers, not text
      {"1.3.6.1.1.0", "1.3.6.1.1", true},
      {"1.3.6.1", "1.3.6.1.1", false},  // shorter comes first
      {"1.3.6.1", "1.3.6.1", false},
      {"1.3.6.1.9", "1.3.6.1.10", false},
      {"1.3.6.1.4294967295", "1.3.6.1.4294967294", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.after) + " after " + c.before);
    EXPECT_EQ(OidAfter(c.after, c.before), c.result);
  }
}

// ------------------------------------------------------------ scripted agents

struct Entry {
  // One scripted MIB entry; type defaults to octet string, so most entries give only OID and
  // value.
  std::string oid;
  std::string value;
  int32_t type = BER_OCTSTR;
};

// How a scripted agent answers a GetNext past its last entry.
enum class PastTheEnd {
  // Status 2 with the asked OID echoed under a NULL value.
  NoSuchNameEcho,  // what an SNMPv1 agent does at the end of its MIB
  // A Response with an empty binding list.
  NoBindings,
  SameOid,     // the asked OID again, without an error
  EarlierOid,  // an OID before the asked one
  // No answer at all, so the client's step times out.
  Silence,
};

// The DecodeMessage result is ignored, so a datagram that fails to decode still yields a record
// holding whatever decoding left.
std::unique_ptr<TSNMPRec> Decoded(const std::string &datagram) {
  auto rec = std::make_unique<TSNMPRec>();
  rec->DecodeMessage(datagram);
  return rec;
}

// A v1 Response to Request with Bindings.
std::string V1Response(const TSNMPRec &request, const std::vector<Entry> &bindings, int32_t errorStatus = 0) {
  // Community and ID are copied from the request so the client can match this reply to what it
  // sent.
  TSNMPRec reply;
  reply.Version = 0;
  reply.Community = request.Community;
  reply.PDUType = PDU_RESPONSE;
  reply.ID = request.ID;
  reply.ErrorStatus = errorStatus;
  // Every scripted error concerns the single binding, so the index points at binding 1.
  reply.ErrorIndex = errorStatus != 0 ? 1 : 0;
  for (const Entry &b : bindings) reply.AddBinding(b.oid, b.value, b.type);
  return reply.EncodeMessage();
}

// A script that answers GetNext requests from Entries, in their order: the
// base gives the first entry, each entry's OID the next one.
ScriptedUdpPeer::Script WalkAgent(const std::string &base, std::vector<Entry> entries, PastTheEnd end,
                                  std::vector<std::string> *requests = nullptr) {
  // The script runs until 30 s pass without a datagram; everything is captured by value except
  // what Requests points to.
  return [=](ScriptedUdpPeer &peer) {
    while (auto datagram = peer.Receive(30s)) {
      TSNMPRec request;
      request.DecodeMessage(datagram->data);
      // The OID asked for is the first binding's; a request with none asks for "".
      const std::string asked = request.BindingCount() > 0 ? request.BindingAt(0)->OID : "";
      size_t next = 0;
      // The base gives index 0; an entry's own OID gives the index after it; an unknown OID gives
      // size+1. With six entries, asking .2.2 (index 1) gives .2.3, and asking .3.3 gives 6, past
      // the end.
      if (asked != base) {
        next = entries.size() + 1;
        for (size_t i = 0; i < entries.size(); ++i) {
          if (entries[i].oid == asked) next = i + 1;
        }
      }
      std::string answer;
      if (next < entries.size()) {
        answer = V1Response(request, {entries[next]});
      } else if (end == PastTheEnd::NoSuchNameEcho) {
        answer = V1Response(request, {{asked, "", BER_NULL}}, 2);
      } else if (end == PastTheEnd::NoBindings) {
        answer = V1Response(request, {});
      } else if (end == PastTheEnd::SameOid) {
        answer = V1Response(request, {{asked, "again", BER_OCTSTR}});
      } else if (end == PastTheEnd::EarlierOid) {
        // The first entry is never after an OID the walk has already passed.
        answer = V1Response(request, {entries.front()});
      }
      // Recorded even when Silence leaves the answer empty, so tests can count the unanswered
      // request.
      if (requests != nullptr) requests->push_back(datagram->data);
      if (!answer.empty()) peer.Send(datagram->from, answer);
    }
  };
}

// A script that answers one request with Bindings and keeps it in Requests.
ScriptedUdpPeer::Script OneAnswer(std::vector<Entry> bindings, std::vector<std::string> &requests) {
  // Requests is captured by reference; a receive that times out returns without recording anything
  // or answering.
  return [bindings = std::move(bindings), &requests](ScriptedUdpPeer &peer) {
    const auto datagram = peer.Receive();
    if (!datagram) return;
    requests.push_back(datagram->data);
    peer.Send(datagram->from, V1Response(*Decoded(datagram->data), bindings));
  };
}

const std::string kTable = "1.3.6.1.4.1.32473.9.1";

// Two columns, three rows, walked column by column.
std::vector<Entry> TableEntries() {
  // Listed in GetNext order: column 2 rows 1–3, then column 3 rows 1–3. Row 2 has quotes to double
  // and row 3 has control bytes, so it prints as hex.
  return {
      {kTable + ".2.1", "a1"},
      {kTable + ".2.2", "say \"hi\""},
      {kTable + ".2.3", std::string("\x01\x02"
                                    "ab",
                                    4)},
      {kTable + ".3.1", "1", BER_INT},
      {kTable + ".3.2", "2", BER_INT},
      {kTable + ".3.3", "3", BER_INT},
  };
}

// One line per row, its cells in column order.
const std::vector<std::string> kTableLines = {
    "\"a1\",\"1\"",
    "\"say \"\"hi\"\"\",\"2\"",
    "\"01026162\",\"3\"",
};

// Steps on one TSNMPSend must take request IDs 2, 4 and 6, be SNMPv1, and carry the community
// passed in.
TEST(GetNextStepTest, StepsOnOneClientSendIdsTwoApart) {
  std::vector<std::string> requests;
  ScriptedUdpPeer peer(WalkAgent(kTable, TableEntries(), PastTheEnd::NoSuchNameEcho, &requests));
  TSNMPSend client;
  client.TargetPort = peer.PortText();
  // Each step replaces oid with the OID the agent returned, so the next step continues from there.
  std::string oid = kTable;
  std::string value;
  for (const char *expected : {"a1", "say \"hi\""}) {
    ASSERT_TRUE(GetNextStep(client, oid, "walker", value));
    EXPECT_EQ(value, expected);
  }
  EXPECT_EQ(oid, kTable + ".2.2");
  // The agent's error answer echoes the OID: it comes back as it was sent.
  oid = kTable + ".3.3";
  ASSERT_TRUE(GetNextStep(client, oid, "walker", value));
  EXPECT_EQ(oid, kTable + ".3.3");
  EXPECT_EQ(value, "");
  peer.Finish();
  // Three requests: two steps forward and the one that hit the end.
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const auto request = Decoded(requests[i]);
    EXPECT_EQ(request->ID, static_cast<int32_t>(2 * (i + 1)));
    EXPECT_EQ(request->Version, 0);
    EXPECT_EQ(request->PDUType, 0xA1);
    EXPECT_EQ(request->Community, "walker");
  }
}

// Scripted agents on the fixed port 161, inside a namespace.
TEST(OneShotScriptedTest, GetWalkAndTheirEnds) {
  // The body runs in a private network namespace so it can bind 161 and 162; an assertion that
  // fails inside comes back as the returned text.
  const std::string failure = RunInPrivateNetwork([] {
    {
      SCOPED_TRACE("a Get whose answer names another OID");
      std::vector<std::string> requests;
      // The reply names kSysContact for a Get of kSysLocation; the call succeeds but must not take
      // that value, so "stale" becomes "".
      ScriptedUdpPeer peer(OneAnswer({{kSysContact, "someone else"}}, requests), 161);
      std::string value = "stale";
      EXPECT_TRUE(SnmpGetValue(kSysLocation, "getter", "127.0.0.1", value));
      EXPECT_EQ(value, "");
      peer.Finish();
      ASSERT_EQ(requests.size(), 1u);
      const auto request = Decoded(requests[0]);
      EXPECT_EQ(request->Version, 0);
      EXPECT_EQ(request->PDUType, 0xA0);
      EXPECT_EQ(request->Community, "getter");
      ASSERT_EQ(request->BindingCount(), 1);
      EXPECT_EQ(request->BindingAt(0)->OID, kSysLocation);
      EXPECT_EQ(request->BindingAt(0)->ValueType, BER_NULL);
    }
    // Every way past the end of the table ends the walk with the same lines.
    const struct {
      const char *name;
      PastTheEnd end;
    } ends[] = {
        {"noSuchName echo", PastTheEnd::NoSuchNameEcho},
        {"no bindings", PastTheEnd::NoBindings},
        {"the same OID again", PastTheEnd::SameOid},
        {"an earlier OID", PastTheEnd::EarlierOid},
    };
    for (const auto &e : ends) {
      SCOPED_TRACE(e.name);
      std::vector<std::string> requests;
      ScriptedUdpPeer peer(WalkAgent(kTable, TableEntries(), e.end, &requests), 161);
      // The walk replaces whatever lines held, so "stale" must be gone.
      std::vector<std::string> lines = {"stale"};
      EXPECT_TRUE(SnmpWalkTable(kTable, "walker", "127.0.0.1", lines));
      EXPECT_EQ(lines, kTableLines);
      peer.Finish();
      // Requests go to the base and to each of the six cells; the request for .3.3 gets the end
      // answer.
      EXPECT_EQ(requests.size(), 7u);  // six cells and the end
    }
    {
      // The second OID shares the base's text but its arc is 20, not 2, so it lies outside the
      // subtree; only the first entry becomes a line.
      SCOPED_TRACE("an OID that begins with the base's text ends the walk");
      std::vector<Entry> entries = {{"1.3.6.1.2.1.2.2.1.1.1", "1", BER_INT},
                                    {"1.3.6.1.2.1.2.20.1", "after the table"}};
      ScriptedUdpPeer peer(WalkAgent("1.3.6.1.2.1.2.2", entries, PastTheEnd::NoSuchNameEcho), 161);
      std::vector<std::string> lines;
      EXPECT_TRUE(SnmpWalkTable("1.3.6.1.2.1.2.2", "walker", "127.0.0.1", lines));
      EXPECT_EQ(lines, std::vector<std::string>{"\"1\""});
    }
    {
      // Each scalar is its own column with the same row key 0, so all three join one row.
      SCOPED_TRACE("scalars make one row");
      const std::string base = "1.3.6.1.4.1.32473.8";
      std::vector<Entry> entries = {{base + ".1.0", "x"}, {base + ".2.0", "y"}, {base + ".3.0", "z"}};
      ScriptedUdpPeer peer(WalkAgent(base, entries, PastTheEnd::NoSuchNameEcho), 161);
      std::vector<std::string> lines;
      EXPECT_TRUE(SnmpWalkTable(base, "walker", "127.0.0.1", lines));
      EXPECT_EQ(lines, std::vector<std::string>{"\"x\",\"y\",\"z\""});
    }
    {
      // Erasing index 4 drops column 3 of row 2; that row's line keeps only one field, with no
      // empty cell in its place.
      SCOPED_TRACE("a row without a cell in the second column");
      std::vector<Entry> entries = TableEntries();
      entries.erase(entries.begin() + 4);
      ScriptedUdpPeer peer(WalkAgent(kTable, entries, PastTheEnd::NoSuchNameEcho), 161);
      std::vector<std::string> lines;
      EXPECT_TRUE(SnmpWalkTable(kTable, "walker", "127.0.0.1", lines));
      EXPECT_EQ(lines,
                (std::vector<std::string>{"\"a1\",\"1\"", "\"say \"\"hi\"\"\"", "\"01026162\",\"3\""}));
    }
    {
      // Arguments come as row then column, but the OID puts the column first: row 5, column 2 is
      // kTable.2.5.
      SCOPED_TRACE("a table cell is base.column.row");
      std::vector<std::string> requests;
      ScriptedUdpPeer peer(OneAnswer({{kTable + ".2.5", "cell"}}, requests), 161);
      std::string value;
      EXPECT_TRUE(SnmpGetTableCell(kTable, "5", "2", "getter", "127.0.0.1", value));
      EXPECT_EQ(value, "cell");
      peer.Finish();
      ASSERT_EQ(requests.size(), 1u);
      const auto request = Decoded(requests[0]);
      ASSERT_EQ(request->BindingCount(), 1);
      EXPECT_EQ(request->BindingAt(0)->OID, kTable + ".2.5");
    }
  });
  EXPECT_EQ(failure, "");
}

// A walk whose third step gets no answer keeps the two cells it has.
TEST(OneShotScriptedTest, WalkKeepsItsLinesWhenAStepTimesOut) {
  // With two entries, the third step asks for .2.2 and gets silence; the walk fails after its
  // timeout but keeps both column-2 cells as one-field lines.
  const std::string failure = RunInPrivateNetwork([] {
    std::vector<Entry> entries = TableEntries();
    entries.resize(2);
    ScriptedUdpPeer peer(WalkAgent(kTable, entries, PastTheEnd::Silence), 161);
    std::vector<std::string> lines;
    const auto start = Clock::now();
    EXPECT_FALSE(SnmpWalkTable(kTable, "walker", "127.0.0.1", lines));
    EXPECT_GE(MsSince(start), 5000);
    EXPECT_EQ(lines, (std::vector<std::string>{"\"a1\"", "\"say \"\"hi\"\"\""}));
  });
  EXPECT_EQ(failure, "");
}

// With nobody at 161 and nothing sent to 162, each operation gives up after
// its 5000 ms and leaves what it should as it was.
TEST(OneShotScriptedTest, NothingAnswersOrArrives) {
  // Get and walk run on their own threads while the trap receive waits on this one, so the three
  // timeouts overlap.
  const std::string failure = RunInPrivateNetwork([] {
    const auto start = Clock::now();
    auto get = std::async(std::launch::async, [] {
      std::string value = "stale";
      const bool ok = SnmpGetValue(kSysLocation, "getter", "127.0.0.1", value);
      return std::make_pair(ok, value);
    });
    auto walk = std::async(std::launch::async, [] {
      std::vector<std::string> lines = {"stale"};
      const bool ok = SnmpWalkTable(kTable, "walker", "127.0.0.1", lines);
      return std::make_pair(ok, lines);
    });
    std::string host = "h", agent = "a", enterprise = "e", community = "c";
    int32_t generic = -7, specific = -8;
    uint32_t stamp = 9;
    std::vector<std::string> names = {"n"}, values = {"v"};
    // Nothing arrives, so the call returns 0 and none of its outputs change.
    EXPECT_EQ(SnmpReceiveTrap(host, agent, enterprise, community, generic, specific, stamp, names, values),
              0);
    EXPECT_EQ(host + agent + enterprise + community, "haec");
    EXPECT_EQ(generic, -7);
    EXPECT_EQ(specific, -8);
    EXPECT_EQ(stamp, 9u);
    EXPECT_EQ(names, std::vector<std::string>{"n"});
    EXPECT_EQ(values, std::vector<std::string>{"v"});

    // get() waits for each thread; on failure Get clears its value and the walk clears its lines,
    // unlike the trap receive.
    const auto [getOk, value] = get.get();
    EXPECT_FALSE(getOk);
    EXPECT_EQ(value, "");
    const auto [walkOk, lines] = walk.get();
    EXPECT_FALSE(walkOk);
    EXPECT_TRUE(lines.empty());
    EXPECT_GE(MsSince(start), 5000);
  });
  EXPECT_EQ(failure, "");
}

// ------------------------------------------------------------------ net-snmp

// sysORTable's rows as snmpwalk shows them, in our line form.
std::vector<std::string> SnmpwalkRows(const SnmpAgent &agent, const std::string &base) {
  // The -O options make each line a numeric OID, " = " and a bare value; the text is then
  // regrouped into the walker's rows.
  std::string output;
  EXPECT_EQ(
      agent.RunTool("snmpwalk",
                    {"-v1", "-c", kAgentReadCommunity, "-On", "-OQ", "-Ot", "-Oe", "127.0.0.1:161", base},
                    &output),
      0)
      << output;
  std::vector<std::string> keys, lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    const std::string oid = line.substr(0, equals);
    std::string value = line.substr(equals + 3);
    // Quoted strings lose their quotes and OID values their leading dot, so cells compare with the
    // walker's.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (!value.empty() && value.front() == '.') value.erase(0, 1);
    // The last arc is the row key: .1.3.6.1.2.1.1.9.1.3.2 is row 2; rows keep the order their keys
    // first appear, as in a column-by-column walk.
    const std::string key = oid.substr(oid.rfind('.') + 1);
    size_t row = 0;
    while (row < keys.size() && keys[row] != key) ++row;
    if (row == keys.size()) {
      keys.push_back(key);
      lines.emplace_back();
    }
    // The first cell opens with a quote, later cells with a comma and a quote; quotes inside
    // values are not doubled here.
    lines[row] += (lines[row].empty() ? "\"" : ",\"") + value + "\"";
  }
  return lines;
}

TEST(OneShotNetSnmpTest, AgentAndTrapSinkOnTheirOwnPorts) {
  const std::string failure = RunInPrivateNetwork([] {
    SnmpAgent agent(161);
    ASSERT_EQ(agent.Failure(), "");
    std::string value;
    EXPECT_TRUE(SnmpGetValue(kSysLocation, kAgentReadCommunity, "127.0.0.1", value));
    EXPECT_EQ(value, "Rack 7, room 12");

    EXPECT_TRUE(
        SnmpSetValue(kSysContact, kAgentWriteCommunity, "127.0.0.1", "one-shot operator", BER_OCTSTR));
    EXPECT_TRUE(SnmpGetValue(kSysContact, kAgentReadCommunity, "127.0.0.1", value));
    EXPECT_EQ(value, "one-shot operator");

    // A v1 agent answers a missing object with noSuchName: a reply all the same.
    value = "stale";
    // A v1 agent answers a missing object with noSuchName, which still counts as a reply, and the
    // value is cleared.
    EXPECT_TRUE(SnmpGetValue("1.3.6.1.2.1.1.99.0", kAgentReadCommunity, "127.0.0.1", value));
    EXPECT_EQ(value, "");

    // GetNext from the object without its instance lands on instance .0 and moves oid there.
    std::string oid = "1.3.6.1.2.1.1.6";
    EXPECT_TRUE(SnmpGetNextValue(oid, kAgentReadCommunity, "127.0.0.1", value));
    EXPECT_EQ(oid, kSysLocation);
    EXPECT_EQ(value, "Rack 7, room 12");

    const std::vector<std::string> expected = SnmpwalkRows(agent, kSysORTable);
    // At least three rows, so the comparison covers more than a trivial table.
    ASSERT_GE(expected.size(), 3u);
    std::vector<std::string> lines;
    EXPECT_TRUE(SnmpWalkTable(kSysORTable, kAgentReadCommunity, "127.0.0.1", lines));
    EXPECT_EQ(lines, expected);

    // Column 3 (sysORDescr) of row 2, as snmpget reads it.
    EXPECT_TRUE(SnmpGetTableCell(kSysORTable, "2", "3", kAgentReadCommunity, "127.0.0.1", value));
    std::string shownCell;
    EXPECT_EQ(agent.RunTool("snmpget",
                            {"-v1", "-c", kAgentReadCommunity, "-Oqv", "127.0.0.1:161", kSysORTable + ".3.2"},
                            &shownCell),
              0);
    // With -Oqv, snmpget prints only the value, quoted and followed by a newline.
    EXPECT_EQ("\"" + value + "\"\n", shownCell);
    EXPECT_GT(value.size(), 10u);

    TrapSink sink(162);
    ASSERT_EQ(sink.Failure(), "");
    // 41169 hundredths of a second are 411.69 s, which snmptrapd shows as 0:06:51.69 in the
    // checked text.
    EXPECT_EQ(SnmpSendV1Trap("127.0.0.1", "192.0.2.7", "1.3.6.1.4.1.32473", "traps", 6, 12, 41169,
                             "1.3.6.1.4.1.32473.1.1", "one-shot trap", BER_OCTSTR),
              1);
    // On failure, the sink's output so far is printed.
    ASSERT_TRUE(sink.WaitForOutput("one-shot trap")) << sink.Output();
    const std::string shown = sink.Output();
    for (const char *part : {"TRAP, SNMP v1, community traps", "192.0.2.7",
                             ".1.3.6.1.4.1.32473 Enterprise Specific Trap (12) Uptime: 0:06:51.69",
                             ".1.3.6.1.4.1.32473.1.1 = STRING: \"one-shot trap\""}) {
      EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
    }
  });
  EXPECT_EQ(failure, "");
}

TEST(OneShotNetSnmpTest, ReceiveTrapFromSnmptrap) {
  const std::string failure = RunInPrivateNetwork([] {
    ScratchDir dir;
    const std::string snmptrap = FindProgram("snmptrap");
    ASSERT_FALSE(snmptrap.empty()) << "snmptrap (Debian package snmp) is missing";
    // The received fields are flattened into one "|" separated text so a single comparison checks
    // them all.
    auto received = std::async(std::launch::async, [] {
      std::map<std::string, std::string> out;
      std::string host, agent, enterprise, community;
      int32_t generic = 0, specific = 0;
      uint32_t stamp = 0;
      std::vector<std::string> names, values;
      const int32_t result =
          SnmpReceiveTrap(host, agent, enterprise, community, generic, specific, stamp, names, values);
      std::ostringstream text;
      text << result << "|" << host << "|" << agent << "|" << enterprise << "|" << community << "|" << generic
           << "|" << specific << "|" << stamp;
      for (size_t i = 0; i < names.size(); ++i) text << "|" << names[i] << "=" << values[i];
      return text.str();
    });
    // Sent again until the receiver, which binds 162 when it starts, has one.
    while (received.wait_for(200ms) != std::future_status::ready) {
      RunToEnd({snmptrap, "-v", "1", "-c", "inbound", "127.0.0.1:162", "1.3.6.1.4.1.32473", "192.0.2.8", "6",
                "3", "777", "1.3.6.1.4.1.32473.1.2", "i", "-5"},
               nullptr, NetSnmpEnvironment(dir));
    }
    // host is where the datagram came from, while agent is the address written inside the trap;
    // the integer binding arrives as the text "-5".
    EXPECT_EQ(received.get(),
              "1|127.0.0.1|192.0.2.8|1.3.6.1.4.1.32473|inbound|6|3|777|1.3.6.1.4.1.32473.1.2=-5");
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
