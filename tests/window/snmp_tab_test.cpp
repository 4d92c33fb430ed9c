// The SNMP tab in the real window: start values, the OID composition and
// key filter, and Get and Set clicks against net-snmp's snmpd and scripted
// UDP peers on loopback.
#include "window/snmp_tab.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "snmp/berutil.h"
#include "snmp/snmprec.h"
#include "support/snmp_agent.h"
#include "window/qt_text.h"
#include "window/window_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A left click as the platform delivers it: press and release in the middle.
void Click(QWidget *widget) {
  // The press is sent at the widget's centre, with the global point derived from it. sendEvent
  // delivers synchronously, so a button's click handler has run by the time Click returns.
  // ClickAndRead reads the memo straight afterwards because of this.
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  const QPointF global = widget->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  // The release carries NoButton as its buttons state because no button is held once it is
  // released.
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// A typed key: press and release with its text.
void Key(QWidget *widget, int key, const QString &text) {
  // Both events go straight to the given widget rather than through the focus chain, so the test
  // needs no focus for the filter to see them.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &release);
}

// Matches only a whole line of eight digits, a dash, an hour from 00 to 23, minutes and seconds
// from 00 to 59, a point and three digits. For example 11111111-093005.250 matches, but
// 11111111-240000.000 fails on the hour.
bool IsStampLine(const QString &line) {
  // Static, so the pattern is compiled once for all calls.
  static const QRegularExpression stamp(R"(^\d{8}-([01]\d|2[0-3])[0-5]\d[0-5]\d\.\d{3}$)");
  return stamp.match(line).hasMatch();
}

class SnmpTabTest : public WindowFixture {
 protected:
  // Shows the SNMP tab before each test, so clicks and keys reach its widgets on the visible page.
  void SetUp() override {
    WindowFixture::SetUp();
    // Stops when the base set-up failed fatally, so nothing touches a window whose set-up did not
    // finish.
    if (HasFatalFailure()) return;
    window->activateWindow();
    ui().StrankyT->setCurrentWidget(ui().SnmpTAB);
    ApplyPosted();
  }

  // Only fills host, port, OID prefix and OID id; no request is sent until a button is clicked.
  // The host defaults to loopback, where the scripted peers and the agent listen.
  void Aim(uint16_t port, const QString &prefix, const QString &id, const QString &host = "127.0.0.1") {
    ui().snmpaddrLE->setText(host);
    ui().smnpporte->setValue(port);
    ui().OIDprefixLE->setText(prefix);
    ui().OIDidLE->setText(id);
  }

  // Clicks Button and returns the lines the click added to the memo, the
  // time-stamp line checked and left out.
  QStringList ClickAndRead(QPushButton *button) {
    // An empty memo counts as no lines at all, so every line present after the click counts as
    // added.
    const QStringList before = ui().snmpMO->toPlainText().isEmpty() ? QStringList() : MemoLines(ui().snmpMO);
    Click(button);
    // Both buttons must be on again once the click has returned, whichever button was pressed.
    EXPECT_TRUE(ui().snmpGetB->isEnabled());
    EXPECT_TRUE(ui().snmpSetB->isEnabled());
    // Taking everything past the old line count works only because a click appends to the memo and
    // never rewrites earlier lines.
    QStringList added = MemoLines(ui().snmpMO).mid(static_cast<int>(before.size()));
    // On a missing stamp the lines are returned with the failure, so the caller's comparison still
    // prints what was added.
    if (added.isEmpty() || !IsStampLine(added.front())) {
      ADD_FAILURE() << "no time-stamp line first: " << added.join("|").toStdString();
      return added;
    }
    added.removeFirst();
    return added;
  }

  // The port as decimal text, the way the From: and To: lines show it.
  QString Port(uint16_t port) { return QString::number(port); }
};

TEST_F(SnmpTabTest, StartValues) {
  EXPECT_EQ(ui().OIDprefixLE->text(), "1.3.6.1.4.1.32473.");
  EXPECT_EQ(ui().OIDidLE->text(), "5.1.1.0");
  EXPECT_EQ(ui().readComLE->text(), "mardel");
  EXPECT_EQ(ui().writeComLE->text(), "tolvern");
  EXPECT_EQ(ui().snmpaddrLE->text(), "");
  EXPECT_EQ(ui().smnpporte->value(), 161);
  EXPECT_EQ(ui().snmpvaluecb->currentText(), "INTEGER");
  EXPECT_EQ(ui().snmpValueLE->text(), "1");
  EXPECT_TRUE(ui().snmpMO->toPlainText().isEmpty());
  EXPECT_EQ(ui().snmpMO->font().family(), "Monospace");
  // The prefix ends with a point and the id starts without one, yet the composed OID has no
  // doubled point.
  EXPECT_EQ(ComposeOid(ToBytes(ui().OIDprefixLE->text()), ToBytes(ui().OIDidLE->text())),
            "1.3.6.1.4.1.32473.5.1.1.0");
}

// The expected values fit this order: prefix, a point and id are joined; then three passes each
// halve runs of points (8 → 4 → 2 → 1, 9 → 5 → 3 → 2, 17 → 9 → 5 → 3); then blanks are dropped.
// Dropping blanks last is why "1.3. .6" keeps two points.
TEST(ComposeOidTest, PointsCollapseThenBlanksGo) {
  struct Case {
    std::string prefix, id, oid;
  };
  const std::vector<Case> cases = {
      {"1.3.6.1.4.1.32473.", "5.1.1.0", "1.3.6.1.4.1.32473.5.1.1.0"},
      {"1.3.6.1.4.1.32473", "5.1.1.0", "1.3.6.1.4.1.32473.5.1.1.0"},
      {"1.3. .6", "1", "1.3..6.1"},  // blanks go only after the points were collapsed
      {"1.3.6", "", "1.3.6."},
      {"1", "2", "1.2"},
      {"1.......", "2", "1.2"},             // eight points in a row: one
      {"1........", "2", "1..2"},           // nine: two
      {"1...............", "2", "1..2"},    // sixteen: two
      {"1................", "2", "1...2"},  // seventeen: three
      {" 1.3 .6 ", " 7", "1.3.6.7"},
      {"1 3", "6", "13.6"},
      {"", "", "."},
  };
  for (const Case &c : cases) {
    // Names both inputs, so a failing case can be told from the others.
    SCOPED_TRACE("\"" + c.prefix + "\" + \"" + c.id + "\"");
    EXPECT_EQ(ComposeOid(c.prefix, c.id), c.oid);
  }
}

// The status and index follow a tab. A name is added only for statuses that have one, so 19 and -1
// end after the index.
TEST(SnmpErrorLineTest, NameWhenTheStatusHasOne) {
  EXPECT_EQ(SnmpErrorLine(17, 1), "SNMP Error:\t17 1 notWritable");
  EXPECT_EQ(SnmpErrorLine(2, 3), "SNMP Error:\t2 3 noSuchName");
  EXPECT_EQ(SnmpErrorLine(18, 0), "SNMP Error:\t18 0 inconsistentName");
  EXPECT_EQ(SnmpErrorLine(19, 1), "SNMP Error:\t19 1");
  EXPECT_EQ(SnmpErrorLine(-1, 2), "SNMP Error:\t-1 2");
}

TEST_F(SnmpTabTest, OidFieldsTakeDigitsPointsAndBackspaceOnly) {
  // Both OID fields must refuse the same keys.
  for (QLineEdit *field : {ui().OIDprefixLE, ui().OIDidLE}) {
    SCOPED_TRACE(field->objectName().toStdString());
    field->setText("1.3");
    field->setFocus();
    // Moves the cursor to the end without selecting, so accepted keys append and a refused key
    // would show at the end.
    field->end(false);
    // Letters, blank, signs, comma and a key with no key code all have to leave the text
    // unchanged.
    for (const auto &[key, text] : std::vector<std::pair<int, QString>>{{Qt::Key_A, "a"},
                                                                        {Qt::Key_Space, " "},
                                                                        {Qt::Key_Minus, "-"},
                                                                        {Qt::Key_Plus, "+"},
                                                                        {Qt::Key_Comma, ","},
                                                                        {Qt::Key_unknown, "\xC3\xA9"}}) {
      Key(field, key, text);
      EXPECT_EQ(field->text(), "1.3") << text.toStdString();
    }
    Key(field, Qt::Key_Period, ".");
    Key(field, Qt::Key_6, "6");
    Key(field, Qt::Key_0, "0");
    EXPECT_EQ(field->text(), "1.3.60");
    // Backspace must still work under the filter: "1.3.60" becomes "1.3.6".
    Key(field, Qt::Key_Backspace, "\b");
    EXPECT_EQ(field->text(), "1.3.6");
  }
}

// ------------------------------------------------------------------ snmpd

class SnmpTabAgentTest : public SnmpTabTest {
 protected:
  void SetUp() override {
    SnmpTabTest::SetUp();
    if (HasFatalFailure()) return;
    // An agent test cannot run against an agent that reported a failure, so the test stops here
    // instead of timing out later.
    ASSERT_EQ(agent.Failure(), "");
  }
  // Built with the fixture, so the agent exists before SetUp checks it and lives until the test
  // ends.
  SnmpAgent agent;
};

TEST_F(SnmpTabAgentTest, GetShowsTheAnswer) {
  Aim(agent.Port(), "1.3.6.1.2.1.1.", "6.0");
  // The trailing empty element is the text after the memo's last line break. Index 0 is the first
  // binding of the answer.
  EXPECT_EQ(ClickAndRead(ui().snmpGetB),
            QStringList({"SNMP Get:\t1.3.6.1.2.1.1.6.0\tFrom: 127.0.0.1:" + Port(agent.Port()),
                         "Response MIB 0:\tRack 7, room 12", ""}));
  // An object the agent does not have: a binding without a value.
  Aim(agent.Port(), "1.3.6.1.2.1.1", "99.0");
  // The prefix has no trailing point here, and the composed OID is still 1.3.6.1.2.1.1.99.0. The
  // value after the tab is empty.
  EXPECT_EQ(ClickAndRead(ui().snmpGetB),
            QStringList({"SNMP Get:\t1.3.6.1.2.1.1.99.0\tFrom: 127.0.0.1:" + Port(agent.Port()),
                         "Response MIB 0:\t", ""}));
}

TEST_F(SnmpTabAgentTest, SetShowsTheResponseAndTheValueReadsBack) {
  Aim(agent.Port(), "1.3.6.1.2.1.1.", "4.0");
  ui().snmpvaluecb->setCurrentText("OCTSTR");
  ui().snmpValueLE->setText("tab operator");
  // A Set shows the first binding's value on the SNMP Response line, then every binding as a
  // Response MIB line.
  EXPECT_EQ(ClickAndRead(ui().snmpSetB),
            QStringList({"SNMP Set:\t1.3.6.1.2.1.1.4.0\tTo: 127.0.0.1:" + Port(agent.Port()),
                         "SNMP Response:\ttab operator", "Response MIB 0:\ttab operator", ""}));
  // The Get afterwards shows that the agent kept the value written by the Set.
  EXPECT_EQ(ClickAndRead(ui().snmpGetB),
            QStringList({"SNMP Get:\t1.3.6.1.2.1.1.4.0\tFrom: 127.0.0.1:" + Port(agent.Port()),
                         "Response MIB 0:\ttab operator", ""}));
}

TEST_F(SnmpTabAgentTest, ReadOnlyObjectGivesTheErrorLine) {
  Aim(agent.Port(), "1.3.6.1.2.1.1.", "6.0");
  ui().snmpvaluecb->setCurrentText("OCTSTR");
  ui().snmpValueLE->setText("elsewhere");
  // The error line comes after the bindings: status 17 with index 1, the one binding sent.
  EXPECT_EQ(ClickAndRead(ui().snmpSetB),
            QStringList({"SNMP Set:\t1.3.6.1.2.1.1.6.0\tTo: 127.0.0.1:" + Port(agent.Port()),
                         "SNMP Response:\telsewhere", "Response MIB 0:\telsewhere",
                         "SNMP Error:\t17 1 notWritable", ""}));
}

// ----------------------------------------------------------- scripted peers

std::string V2cResponse(const std::string &query, int32_t errorStatus, int32_t errorIndex,
                        const std::vector<std::pair<std::string, std::string>> &bindings) {
  // The query is decoded so the reply can carry the same community and request ID; the ID lets the
  // tab match the reply to its request.
  TSNMPRec request;
  request.DecodeMessage(query);
  TSNMPRec reply;
  // Version 1 is the number the message uses for SNMPv2c.
  reply.Version = 1;
  reply.Community = request.Community;
  reply.PDUType = PDU_RESPONSE;
  reply.ID = request.ID;
  reply.ErrorStatus = errorStatus;
  reply.ErrorIndex = errorIndex;
  // Each binding goes out as an octet string, whatever text it holds.
  for (const auto &[oid, value] : bindings) reply.AddBinding(oid, value, BER_OCTSTR);
  return reply.EncodeMessage();
}

// The buttons are off while the request waits: the peer looks at them while
// the GUI thread is blocked in the request, so nothing changes them meanwhile.
TEST_F(SnmpTabTest, ButtonsAreOffWhileTheRequestWaits) {
  // -1 means the peer never got a datagram. Otherwise the value adds 1 if Get is on and 2 if Set
  // is on, so Get on with Set off gives 1.
  std::atomic<int> enabledDuringRequest{-1};
  std::string query;
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    const auto datagram = p.Receive();
    if (!datagram) return;
    enabledDuringRequest = (ui().snmpGetB->isEnabled() ? 1 : 0) + (ui().snmpSetB->isEnabled() ? 2 : 0);
    // Kept so the sent request can be decoded after the peer has finished.
    query = datagram->data;
    p.Send(datagram->from, V2cResponse(datagram->data, 0, 0, {{"1.3.6.1.4.1.32473.5.1.1.0", "on"}}));
  });
  Aim(peer.port(), "1.3.6.1.4.1.32473.", "5.1.1.0");
  EXPECT_EQ(ClickAndRead(ui().snmpGetB),
            QStringList({"SNMP Get:\t1.3.6.1.4.1.32473.5.1.1.0\tFrom: 127.0.0.1:" + Port(peer.port()),
                         "Response MIB 0:\ton", ""}));
  // Finished before enabledDuringRequest and query are read, so the peer's thread has stopped
  // writing them.
  peer.Finish();
  EXPECT_EQ(enabledDuringRequest, 0);

  TSNMPRec sent;
  ASSERT_TRUE(sent.DecodeMessage(query));
  EXPECT_EQ(sent.Version, 1);
  EXPECT_EQ(sent.Community, "mardel");
  // 0xA0 is the GetRequest PDU tag; a Get uses the read community.
  EXPECT_EQ(sent.PDUType, 0xA0);
  ASSERT_EQ(sent.BindingCount(), 1);
  // A Get asks for one object and sends a NULL in place of its value.
  EXPECT_EQ(sent.BindingAt(0)->ValueType, BER_NULL);
}

// An agent's error answer: its bindings, then the error line; a status
// without a name in RFC 3416 ends the line after the index.
TEST_F(SnmpTabTest, ErrorAnswersGetTheErrorLineAfterTheBindings) {
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    while (const auto datagram = p.Receive()) {
      // The first datagram is the Set clicked first. It gets status 42 at index 2 with two
      // bindings; later datagrams get noSuchName.
      const bool set = p.Received() == 1;
      p.Send(datagram->from,
             set ? V2cResponse(datagram->data, 42, 2, {{"1.3.6.1.9", "a"}, {"1.3.6.1.10", "b"}})
                 : V2cResponse(datagram->data, 2, 1, {{"1.3.6.1.9", ""}}));
    }
  });
  Aim(peer.port(), "1.3.6.1", "9");
  ui().snmpvaluecb->setCurrentText("OCTSTR");
  ui().snmpValueLE->setText("x");
  EXPECT_EQ(ClickAndRead(ui().snmpSetB),
            QStringList({"SNMP Set:\t1.3.6.1.9\tTo: 127.0.0.1:" + Port(peer.port()), "SNMP Response:\ta",
                         "Response MIB 0:\ta", "Response MIB 1:\tb", "SNMP Error:\t42 2", ""}));
  EXPECT_EQ(ClickAndRead(ui().snmpGetB),
            QStringList({"SNMP Get:\t1.3.6.1.9\tFrom: 127.0.0.1:" + Port(peer.port()), "Response MIB 0:\t",
                         "SNMP Error:\t2 1 noSuchName", ""}));
}

TEST_F(SnmpTabTest, SilentAgentGivesTheTimeOutLines) {
  uint16_t port = 0;
  // The socket stays bound but is never read, so the port is taken and nothing answers.
  RawFd silent = BoundSocket(SOCK_DGRAM, &port);
  Aim(port, "1.3.6.1.2.1.1.", "5.0");
  const auto start = Clock::now();
  EXPECT_EQ(
      ClickAndRead(ui().snmpGetB),
      QStringList({"SNMP Get:\t1.3.6.1.2.1.1.5.0\tFrom: 0.0.0.0:" + Port(port), "SNMP Error:\t0 0", ""}));
  // The request waits at least five seconds before the time-out lines are shown.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 5000);
}

TEST_F(SnmpTabTest, HostThatDoesNotResolveGivesAnEmptyAddress) {
  // An octet of 300 cannot be an IPv4 address, so the host does not resolve. The address part of
  // the From: and To: lines is then empty.
  Aim(161, "1.3.6.1.2.1.1.", "5.0", "300.1.2.3");
  EXPECT_EQ(ClickAndRead(ui().snmpGetB),
            QStringList({"SNMP Get:\t1.3.6.1.2.1.1.5.0\tFrom: :161", "SNMP Error:\t0 0", ""}));
  ui().snmpvaluecb->setCurrentText("OCTSTR");
  EXPECT_EQ(ClickAndRead(ui().snmpSetB),
            QStringList({"SNMP Set:\t1.3.6.1.2.1.1.5.0\tTo: :161", "SNMP Error:\t0 0", ""}));
}

// A Set value that is no value of its type is not sent.
TEST_F(SnmpTabTest, SetValuesThatDoNotReadAsTheirTypeAreRefused) {
  // The peer drains every datagram without answering, so Received counts anything the tab sent.
  ScriptedUdpPeer peer([](ScriptedUdpPeer &p) {
    while (p.Receive()) {
    }
  });
  Aim(peer.port(), "1.3.6.1.4.1.32473.", "5.1.1.0");
  struct Case {
    const char *type;
    const char *value;
  };
  // 2147483648 is 2^31, one past the largest INTEGER. 4294967296 is 2^32, one past COUNTER and
  // past an OBJID arc, and 18446744073709551616 is 2^64. An INTEGER with a plus sign and an empty
  // INTEGER are refused too.
  const Case cases[] = {
      {"INTEGER", "abc"},
      {"INTEGER", "2147483648"},
      {"INTEGER", "+1"},
      {"INTEGER", ""},
      {"ENUM", "up"},
      {"BOOL", "2"},
      {"BOOL", "true"},
      {"COUNTER", "4294967296"},
      {"GAUGE", "1.5"},
      {"TIMETICKS", "1 000"},
      {"COUNTER64", "-1"},
      {"COUNTER64", "18446744073709551616"},
      {"IPADDR", "192.168.1.256"},
      {"IPADDR", "10.0.0"},
      {"OBJID", "1.3.x"},
      {"OBJID", "1.3.6.4294967296"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    ui().snmpvaluecb->setCurrentText(c.type);
    ui().snmpValueLE->setText(c.value);
    // The refusal line names the value in quotes and its type. No request line with an address is
    // written.
    EXPECT_EQ(ClickAndRead(ui().snmpSetB),
              QStringList({QString("SNMP Set:\t1.3.6.1.4.1.32473.5.1.1.0\tNot sent: \"") + c.value +
                               "\" is no " + c.type + " value",
                           ""}));
  }
  peer.Finish();
  // No refused case may reach the network.
  EXPECT_EQ(peer.Received(), 0);
}

// ENUM, BOOL and COUNTER64 go out as numbers, the other types as the encoder
// reads their texts.
TEST_F(SnmpTabTest, NumericSetValuesAreSentAsNumbers) {
  std::vector<std::string> queries;
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    while (const auto datagram = p.Receive()) {
      queries.push_back(datagram->data);
      // The reply has no bindings, so each Set shows an empty SNMP Response value and no Response
      // MIB lines.
      p.Send(datagram->from, V2cResponse(datagram->data, 0, 0, {}));
    }
  });
  Aim(peer.port(), "1.3.6.1.4.1.32473.", "7.0");
  struct Case {
    const char *type;
    const char *value;
    int32_t tag;
  };
  // The expected tags are the BER and SNMP ones for each type, for example 0x46 for Counter64 and
  // 0x40 for IpAddress. 18446744073709551615 is 2^64 - 1, the largest COUNTER64. "+1 text" is
  // accepted as OCTSTR although "+1" is refused as INTEGER.
  const Case cases[] = {
      {"ENUM", "3", 0x0A},
      {"BOOL", "1", 0x01},
      {"COUNTER64", "18446744073709551615", 0x46},
      {"INTEGER", "-5", 0x02},
      {"GAUGE", "4294967295", 0x42},
      {"IPADDR", "10.1.2.3", 0x40},
      {"OBJID", "1.3.6.1.4.1.32473", 0x06},
      {"OCTSTR", "+1 text", 0x04},
  };
  for (const Case &c : cases) {
    ui().snmpvaluecb->setCurrentText(c.type);
    ui().snmpValueLE->setText(c.value);
    EXPECT_EQ(ClickAndRead(ui().snmpSetB),
              QStringList({"SNMP Set:\t1.3.6.1.4.1.32473.7.0\tTo: 127.0.0.1:" + Port(peer.port()),
                           "SNMP Response:\t", ""}))
        << c.type;
  }
  peer.Finish();
  ASSERT_EQ(queries.size(), std::size(cases));
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(cases[i].type);
    TSNMPRec sent;
    ASSERT_TRUE(sent.DecodeMessage(queries[i]));
    // 0xA3 is the SetRequest PDU tag; a Set uses the write community instead of the read one.
    EXPECT_EQ(sent.PDUType, 0xA3);
    EXPECT_EQ(sent.Version, 1);
    EXPECT_EQ(sent.Community, "tolvern");
    ASSERT_EQ(sent.BindingCount(), 1);
    EXPECT_EQ(sent.BindingAt(0)->OID, "1.3.6.1.4.1.32473.7.0");
    EXPECT_EQ(sent.BindingAt(0)->ValueType, cases[i].tag);
    // The decoded value has to match the typed text for every type, numbers included.
    EXPECT_EQ(sent.BindingAt(0)->Value, cases[i].value);
  }
}

// A datagram in the agent's name that is no SNMP does not cancel the
// request: the answer after it is shown. With nothing else, the request
// fails when its time is up, naming the agent's address.
TEST_F(SnmpTabTest, DatagramsThatAreNoSnmpDoNotCancelTheRequest) {
  // The length is given, so the leading NUL stays part of the eight bytes.
  const std::string notSnmp("\x00garbage", 8);
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    while (const auto datagram = p.Receive()) {
      p.Send(datagram->from, notSnmp);
      // Only the first request also gets a real answer, after the junk. The second one gets junk
      // alone and must run into the time-out.
      if (p.Received() == 1)
        p.Send(datagram->from, V2cResponse(datagram->data, 0, 0, {{"1.3.6.1.4.1.32473.5.1.1.0", "on"}}));
    }
  });
  Aim(peer.port(), "1.3.6.1.4.1.32473.", "5.1.1.0");
  EXPECT_EQ(ClickAndRead(ui().snmpGetB),
            QStringList({"SNMP Get:\t1.3.6.1.4.1.32473.5.1.1.0\tFrom: 127.0.0.1:" + Port(peer.port()),
                         "Response MIB 0:\ton", ""}));
  const auto start = Clock::now();
  EXPECT_EQ(ClickAndRead(ui().snmpGetB),
            QStringList({"SNMP Get:\t1.3.6.1.4.1.32473.5.1.1.0\tFrom: 127.0.0.1:" + Port(peer.port()),
                         "SNMP Error:\t0 0", ""}));
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 5000);
}

// The buttons disable themselves while the request waits. The keyboard
// focus must not fall meanwhile to the value type, where Down would change
// the type of the next Set, nor to the memo; it is back on the button that
// was clicked afterwards.
TEST_F(SnmpTabTest, FocusStaysWithTheClickedButton) {
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    while (const auto datagram = p.Receive())
      p.Send(datagram->from, V2cResponse(datagram->data, 0, 0, {{"1.3.6.1.4.1.32473.5.1.1.0", "7"}}));
  });
  Aim(peer.port(), "1.3.6.1.4.1.32473.", "5.1.1.0");
  for (QPushButton *button : {ui().snmpGetB, ui().snmpSetB}) {
    SCOPED_TRACE(button->objectName().toStdString());
    const QString answer = button == ui().snmpGetB ? "Response MIB 0:\t7" : "SNMP Response:\t7";
    const qsizetype before = MemoLines(ui().snmpMO).size();
    // QTest's click instead of Click, which goes through Qt's own event path.
    QTest::mouseClick(button, Qt::LeftButton);
    // Waits for the answer line, since the focus check needs the request to be over.
    ASSERT_TRUE(ProcessEventsUntil([&] { return MemoLines(ui().snmpMO).mid(before).contains(answer); }));
    EXPECT_EQ(window->focusWidget(), button) << FocusName(window.get()).toStdString();
    // Down goes to the focused widget, or to the window if nothing has focus. Down on the type box
    // would move it away from its start value, INTEGER.
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_Down);
    EXPECT_EQ(ui().snmpvaluecb->currentText(), "INTEGER");
  }
}

// Values are the agent's text: CR and LF in them show as blanks, so an agent
// cannot add lines that look like the tab's own; so do the Unicode line and
// paragraph separators, at which the memo would break the line too.
TEST_F(SnmpTabTest, LineBreaksInAnAnswerShowAsBlanks) {
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    while (const auto datagram = p.Receive())
      p.Send(datagram->from, V2cResponse(datagram->data, 0, 0,
                                         {{"1.3.6.1.4.1.32473.5.1.1.0", "on\r\nSNMP Error:\t0 0\rA\nB"},
                                          {"1.3.6.1.4.1.32473.5.1.2.0", "x\xE2\x80\xA8y\xE2\x80\xA9z"}}));
  });
  Aim(peer.port(), "1.3.6.1.4.1.32473.", "5.1.1.0");
  // CR and LF each become one blank: "on\r\nSNMP" shows as "on  SNMP". The separators in the
  // second value turn "x", "y" and "z" into "x y z".
  EXPECT_EQ(ClickAndRead(ui().snmpGetB),
            QStringList({"SNMP Get:\t1.3.6.1.4.1.32473.5.1.1.0\tFrom: 127.0.0.1:" + Port(peer.port()),
                         "Response MIB 0:\ton  SNMP Error:\t0 0 A B", "Response MIB 1:\tx y z", ""}));
  ui().snmpvaluecb->setCurrentText("OCTSTR");
  // A Set answer passes through the same replacement, on the SNMP Response line as well.
  EXPECT_EQ(ClickAndRead(ui().snmpSetB),
            QStringList({"SNMP Set:\t1.3.6.1.4.1.32473.5.1.1.0\tTo: 127.0.0.1:" + Port(peer.port()),
                         "SNMP Response:\ton  SNMP Error:\t0 0 A B",
                         "Response MIB 0:\ton  SNMP Error:\t0 0 A B", "Response MIB 1:\tx y z", ""}));
  // One line each in the memo itself, not only in its text.
  int lines = 0;
  // Adds up the laid-out lines of every block. A sum equal to the block count means each block
  // lays out as a single line.
  for (QTextBlock block = ui().snmpMO->document()->firstBlock(); block.isValid(); block = block.next())
    lines += block.layout()->lineCount();
  EXPECT_EQ(lines, ui().snmpMO->blockCount());
}

// A NUL in an agent's value shows as a blank: the memo's text, what Copy
// puts on the clipboard and what a screen reader reads go on past it, to
// the lines after it.
TEST_F(SnmpTabTest, ANulInAnAnswerShowsAsABlank) {
  ScriptedUdpPeer peer([&](ScriptedUdpPeer &p) {
    while (const auto datagram = p.Receive())
      p.Send(datagram->from, V2cResponse(datagram->data, 0, 0,
                                         {{"1.3.6.1.4.1.32473.5.1.1.0", std::string("nul\0after", 9)}}));
  });
  Aim(peer.port(), "1.3.6.1.4.1.32473.", "5.1.1.0");
  EXPECT_EQ(ClickAndRead(ui().snmpGetB),
            QStringList({"SNMP Get:\t1.3.6.1.4.1.32473.5.1.1.0\tFrom: 127.0.0.1:" + Port(peer.port()),
                         "Response MIB 0:\tnul after", ""}));
  const QString text = ui().snmpMO->toPlainText();
  // The memo's text goes past the NUL up to the final line break.
  EXPECT_TRUE(text.endsWith("Response MIB 0:\tnul after\n")) << text.toStdString();

  // Cleared first, so text left on the clipboard from before cannot make the comparison pass.
  QApplication::clipboard()->clear();
  QTest::keyClick(ui().snmpMO, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(ui().snmpMO, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(QApplication::clipboard()->text() == text);
  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(ui().snmpMO);
  ASSERT_NE(accessible, nullptr);
  ASSERT_NE(accessible->textInterface(), nullptr);
  // A text cut at the NUL would give a shorter count than the memo's text.
  const int count = accessible->textInterface()->characterCount();
  EXPECT_EQ(count, text.size());
  EXPECT_TRUE(accessible->textInterface()->text(0, count) == text);
}

}  // namespace
