// The Data tab: one HTTP request to a module, its answer streamed into the memo.
#pragma once

#include <QObject>
#include <cstddef>
#include <string>

#include "window/tab_host.h"

namespace Ui {
class TQARNUF;
}

class DataTab : public QObject, public TabController {
 public:
  DataTab(Ui::TQARNUF *ui, TabHost &host);

  void FormCreate() override;
  void FormShow() override;
  bool Notify(int code, const NotifyPayload &payload) override;
  void CellAction(int column, const std::string &address) override;

  // The last answer the tab took, raw.
  std::string LastHttpAnswer;

  void Button1Click();  // "&Get status.xml"
  void Button2Click();  // "&Send and Show"
  void getlogcsvMNClick();
  // The devices grid's Hostname cell: the status.xml request for its address.
  void HostnameCellAction(const std::string &address);

 private:
  void AddressStep();
  void ShowAnswer(const std::string &answer);
  void ShowAnswerSlice();
  void ShowWholeAnswer();

  Ui::TQARNUF *const ui;
  TabHost &host_;
  // What the Data memo shows when it holds an answer, to extend it in place.
  std::string data_memo_answer_;
  bool data_memo_holds_answer_ = false;
  size_t data_memo_shown_ = 0;      // bytes of data_memo_answer_ given to the memo so far
  bool data_memo_replace_ = false;  // the next slice replaces the memo's text
  bool data_memo_slice_queued_ = false;
};
