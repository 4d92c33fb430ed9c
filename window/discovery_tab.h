// The Discovery tab: the devices grid, the discovery run, and the model and
// firmware of each module found.
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "window/tab_host.h"

namespace Ui {
class TQARNUF;
}

class DiscoveryTab : public QObject, public TabController {
 public:
  DiscoveryTab(Ui::TQARNUF *ui, TabHost &host);

  void FormCreate() override;
  void FormShow() override;
  void FormResize() override;
  bool Notify(int code, const NotifyPayload &payload) override;

  // Device rows of the current run; also the grid row of the last device.
  int DeviceRows = 0;

  // Grid rows are counted as the user sees them: row 0 is the header,
  // devices start at row 1.
  QString CellText(int column, int row) const;

  void DiscoveryBClick();  // "Start &Discovery"
  void MenuItem6Click();   // File, "Discovery "
  // A double click or Enter on a grid cell.
  void RunCellAction(int column, int row);
  void GetDeviceInfo(int Row);
  void OpenDeviceWebPage(const std::string &Url);
  void copyMNIClick();     // "Copy [CTRL + C]"
  void CopyRowMNIClick();  // "Copy selected Row"
  void CopyAllMNIClick();  // "Copy all Data"

 private:
  void SetCellText(int column, int row, const QString &text);

  Ui::TQARNUF *const ui;
  TabHost &host_;
  // From the start of a discovery until its end code has been applied. The
  // worker may be gone while its last rows still wait in the queue; a new run
  // started then would get them in its grid.
  bool discovery_active_ = false;
};
