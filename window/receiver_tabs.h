// The SNMP Trap and HTTP server tabs: the two receivers' ports, Start and
// Stop buttons and memos, and their start at program start.
//
// A receiver may report far faster than the window can paint (a trap flood
// brings hundreds of thousands of lines a second). Lines therefore reach
// their memo in batches (the window's line feeds, see TQARNUF::Post); the
// size label takes only the latest value of a turn, and only the last
// request waits (ditto).
#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "window/tab_host.h"

namespace Ui {
class TQARNUF;
}
class LineMemo;

class ReceiverTabs : public QObject, public TabController {
 public:
  ReceiverTabs(Ui::TQARNUF *ui, TabHost &host);
  // The receivers belong to their tabs: they are asked to stop with them.
  ~ReceiverTabs() override;

  void FormCreate() override;
  void FormShow() override;
  bool Notify(int code, const NotifyPayload &payload) override;

  void trapstartClick();   // "Start SNMP &Trap Server"
  void trapstopClick();    // "Sto&p SNMP Trap Server"
  void httpstartBClick();  // "Start &HTTP Server"
  void HttpStopBClick();   // "S&top HTTP Server"
  // Maximize or restore (double click, or Enter in the memo).
  void HttpMOToggle();
  void LastdataMOToggle();

  // 0 normal, 1 maximized.
  int HttpMOTag() const { return http_mo_tag_; }
  int LastdataMOTag() const { return lastdata_mo_tag_; }

  // Gives the size label what this turn brought.
  void Flush();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void QueueFlush();

  Ui::TQARNUF *const ui;
  TabHost &host_;
  int http_mo_tag_ = 0;
  int lastdata_mo_tag_ = 0;

  std::optional<int64_t> push_size_;
  bool flush_queued_ = false;
};
