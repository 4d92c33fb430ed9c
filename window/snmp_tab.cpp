// The SNMP tab: one SNMP v2c Get or Set of one variable, logged in its memo.
#include "window/snmp_tab.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <chrono>
#include <optional>

#include "comm/clock.h"
#include "comm/snmp_send.h"
#include "comm/tcp_exchange.h"
#include "format/format.h"
#include "snmp/berutil.h"
#include "snmp/snmp_defaults.h"
#include "snmp/snmp_values.h"
#include "ui_TQARNUF.h"
#include "window/button_focus.h"
#include "window/qt_text.h"

namespace {

// The value types of snmpvaluecb, in its order, as ASN.1 tags.
constexpr int32_t kValueTypeTags[] = {BER_BOOL,  BER_INT,       BER_OCTSTR, BER_NULL,     BER_OBJID,
                                      BER_ENUM,  BER_SEQ,       BER_SETOF,  BER_IPADDR,   BER_COUNTER,
                                      BER_GAUGE, BER_TIMETICKS, BER_OPAQUE, BER_COUNTER64};

// Swallows typed characters that OidKeyFilter refuses. Keys without text
// (arrows, Home), shortcuts and control characters (Backspace, Delete, Tab,
// Enter) edit or move the focus and pass; pasted text is not filtered.
class OidFieldKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const QString text = key->text();
    if (text.isEmpty() || (key->modifiers() & Qt::ControlModifier)) return false;
    if (text.size() == 1 && !text[0].isPrint()) return false;
    return !(text.size() == 1 && text[0].unicode() < 128 && OidKeyFilter(text[0].toLatin1()) != '\0');
  }
};

// Replaces every occurrence of From in Text by To, in one pass from left to right.
std::string ReplaceAll(const std::string &text, const std::string &from, const std::string &to) {
  std::string out;
  size_t at = 0;
  for (size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
    out.append(text, at, found - at);
    out += to;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// A value from the agent as the memo shows it: on one line, so that every
// line that looks like the tab's own is. CR, LF and the Unicode line and
// paragraph separators become blanks, as in trap lines. So does a NUL: the
// memo would keep it, and a screen reader's copy of the text, or the
// clipboard's, would end there.
std::string AgentText(const std::string &value) {
  std::string text = PeerFieldText(value);
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

// "Response MIB i:\t" + value for each binding of Reply.
void AddBindingLines(TabHost &host, QPlainTextEdit *memo, const TSNMPRec &reply) {
  for (int32_t i = 0; i < reply.BindingCount(); ++i) {
    host.AddLine(
        memo, FromBytes("Response MIB " + std::to_string(i) + ":\t" + AgentText(reply.BindingAt(i)->Value)));
  }
}

// Makes Query a fresh v2c request of pdu_type with community, aimed at the
// address and port in the tab.
void AimQuery(TSNMPSend &snmp, const Ui::TQARNUF &ui, int32_t pdu_type, const QString &community) {
  snmp.Query().Reset();
  snmp.Query().Version = 1;
  snmp.TargetHost = ToBytes(ui.snmpaddrLE->text());
  snmp.TargetPort = ToBytes(ui.smnpporte->text());
  snmp.Query().PDUType = pdu_type;
  snmp.Query().Community = ToBytes(community);
}

// The answer's bindings and, when its status is not 0, its error line; with
// no answer, the reply's and the query's error status.
void AddOutcomeLines(TabHost &host, QPlainTextEdit *memo, TSNMPSend &snmp, bool answered) {
  if (answered) {
    AddBindingLines(host, memo, snmp.Reply());
    if (snmp.Reply().ErrorStatus != 0) {
      host.AddLine(memo, FromBytes(SnmpErrorLine(snmp.Reply().ErrorStatus, snmp.Reply().ErrorIndex)));
    }
  } else {
    host.AddLine(memo, FromBytes("SNMP Error:\t" + std::to_string(snmp.Reply().ErrorStatus) + " " +
                                 std::to_string(snmp.Query().ErrorStatus)));
  }
}

// Disables both buttons for as long as a click's handler runs, however it
// ends. The keyboard focus does not move on to the value type or the memo
// meanwhile; a button that had it has it again afterwards.
class ButtonsOff {
 public:
  ButtonsOff(QPushButton *first, QPushButton *second) : first_(first), second_(second) {
    DisableKeepingFocus(first_);
    DisableKeepingFocus(second_);
  }
  ~ButtonsOff() {
    EnableReturningFocus(first_);
    EnableReturningFocus(second_);
  }
  ButtonsOff(const ButtonsOff &) = delete;
  ButtonsOff &operator=(const ButtonsOff &) = delete;

 private:
  QPushButton *first_;
  QPushButton *second_;
};

}  // namespace

std::string ComposeOid(const std::string &Prefix, const std::string &Id) {
  std::string oid = Prefix + "." + Id;
  for (int pass = 0; pass < 3; ++pass) oid = ReplaceAll(oid, "..", ".");
  return ReplaceAll(oid, " ", "");
}

std::string SnmpErrorLine(int32_t ErrorStatus, int32_t ErrorIndex) {
  std::string line = "SNMP Error:\t" + std::to_string(ErrorStatus) + " " + std::to_string(ErrorIndex);
  if (const char *name = ErrorStatusName(ErrorStatus)) line += std::string(" ") + name;
  return line;
}

SnmpTab::SnmpTab(Ui::TQARNUF *ui, TabHost &host) : ui(ui), host_(host) {
  for (QLineEdit *field : {ui->OIDprefixLE, ui->OIDidLE}) field->installEventFilter(new OidFieldKeys(field));
  connect(ui->snmpGetB, &QPushButton::clicked, this, [this] { snmpGetBClick(); });
  connect(ui->snmpSetB, &QPushButton::clicked, this, [this] { snmpSetBClick(); });
}

void SnmpTab::FormCreate() {
  // The form's text of the memo is an example.
  ui->snmpMO->clear();
  ui->OIDprefixLE->setText(FromBytes("1.3.6.1.4.1." + std::to_string(kMakerEnterpriseNumber) + "."));
  ui->readComLE->setText(FromBytes(DefaultReadCommunity()));
  ui->writeComLE->setText(FromBytes(DefaultWriteCommunity()));
}

void SnmpTab::FormShow() { ui->snmpMO->setFont(ui->LogMemo->font()); }

void SnmpTab::snmpGetBClick() {
  const ButtonsOff off(ui->snmpGetB, ui->snmpSetB);
  const std::string oid = ComposeOid(ToBytes(ui->OIDprefixLE->text()), ToBytes(ui->OIDidLE->text()));
  host_.AddLine(ui->snmpMO, FromBytes(FormatTimeStamp(std::chrono::system_clock::now())));
  {
    TSNMPSend snmp;
    AimQuery(snmp, *ui, PDU_GET, ui->readComLE->text());
    snmp.Query().AddBinding(oid, "", BER_NULL);
    const bool answered = snmp.Request();
    host_.AddLine(ui->snmpMO,
                  FromBytes("SNMP Get:\t" + oid + "\tFrom: " + snmp.HostIP() + ":" + snmp.TargetPort));
    AddOutcomeLines(host_, ui->snmpMO, snmp, answered);
  }
  host_.AddLine(ui->snmpMO, QString());
}

void SnmpTab::snmpSetBClick() {
  const ButtonsOff off(ui->snmpSetB, ui->snmpGetB);
  const int index = ui->snmpvaluecb->currentIndex();
  const int32_t tag =
      index >= 0 && index < static_cast<int>(std::size(kValueTypeTags)) ? kValueTypeTags[index] : BER_INT;
  const std::string oid = ComposeOid(ToBytes(ui->OIDprefixLE->text()), ToBytes(ui->OIDidLE->text()));
  host_.AddLine(ui->snmpMO, FromBytes(FormatTimeStamp(std::chrono::system_clock::now())));
  const std::string typed = ToBytes(ui->snmpValueLE->text());
  // A value the encoder would send as something else than what was typed
  // is not sent at all.
  const std::optional<std::string> value = SetValueForType(typed, tag);
  if (!value) {
    host_.AddLine(ui->snmpMO, FromBytes("SNMP Set:\t" + oid + "\tNot sent: \"" + typed + "\" is no " +
                                        ToBytes(ui->snmpvaluecb->currentText()) + " value"));
    host_.AddLine(ui->snmpMO, QString());
    return;
  }
  {
    TSNMPSend snmp;
    AimQuery(snmp, *ui, PDU_SET, ui->writeComLE->text());
    snmp.Query().AddBinding(oid, *value, tag);
    const bool answered = snmp.Request();
    host_.AddLine(ui->snmpMO,
                  FromBytes("SNMP Set:\t" + oid + "\tTo: " + snmp.HostIP() + ":" + snmp.TargetPort));
    if (answered)
      host_.AddLine(ui->snmpMO,
                    FromBytes("SNMP Response:\t" + AgentText(snmp.Reply().FindBindingValue(oid))));
    AddOutcomeLines(host_, ui->snmpMO, snmp, answered);
  }
  host_.AddLine(ui->snmpMO, QString());
}
