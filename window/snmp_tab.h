// The SNMP tab: one SNMP v2c Get or Set of one variable, logged in its memo.
#pragma once

#include <QObject>
#include <cstdint>
#include <string>

#include "window/tab_host.h"

namespace Ui {
class TQARNUF;
}

// The modules' maker's SNMP enterprise number (the documentation number of
// RFC 5612), the start of the OID prefix field: "1.3.6.1.4.1.32473.".
inline constexpr uint32_t kMakerEnterpriseNumber = 32473;

// The OID of a request: Prefix + "." + Id, then every ".." made "." in three
// passes, then every blank removed. So a run of up to eight points becomes
// one, and blanks between points leave both points.
std::string ComposeOid(const std::string &Prefix, const std::string &Id);

// The memo line of an answer whose error status is not 0: "SNMP Error:\t",
// status, " ", index and, when the status has one, " " and its RFC 3416 name.
std::string SnmpErrorLine(int32_t ErrorStatus, int32_t ErrorIndex);

class SnmpTab : public QObject, public TabController {
 public:
  SnmpTab(Ui::TQARNUF *ui, TabHost &host);

  void FormCreate() override;
  void FormShow() override;

  // Each runs its request in the GUI thread: the window waits for the answer,
  // up to the client's 5000 ms.
  void snmpGetBClick();
  void snmpSetBClick();

 private:
  Ui::TQARNUF *const ui;
  TabHost &host_;
};
