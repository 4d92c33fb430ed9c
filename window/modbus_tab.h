// The Modbus tab: one request, its frame and its reply in the memo.
#pragma once

#include <QObject>
#include <string>

#include "window/tab_host.h"

namespace Ui {
class TQARNUF;
}

class ModbusTab : public QObject, public TabController {
 public:
  ModbusTab(Ui::TQARNUF *ui, TabHost &host);

  void FormCreate() override;
  void FormShow() override;
  void CellAction(int column, const std::string &address) override;

  void ModBtnClick();  // "&Send Modbus TCP"

 private:
  Ui::TQARNUF *const ui;
  TabHost &host_;
};
