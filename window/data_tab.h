// The Data tab: one HTTP request to a module, its answer streamed into the memo.
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "comm/answer_buffer.h"
#include "window/answer_slices.h"
#include "window/chunked_stream.h"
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

  // The last answer the tab took, raw; it shares the request worker's
  // storage rather than copying it.
  AnswerText LastHttpAnswer;

  void Button1Click();      // "&Get status.xml"
  void Button2Click();      // "&Send and Show"
  void getlogcsvMNClick();  // Tools, "Generate code to download Log.csv"
  // The devices grid's Hostname cell: the status.xml request for its address.
  void HostnameCellAction(const std::string &address);

 private:
  void AddressStep();
  void ShowAnswer(const NotifyPayload &payload);
  void ShowAnswerSlice();
  void ShowNextSlice();
  void ShowWholeAnswer();
  void ShowCutNote();
  bool DecodingBehind() const;

  Ui::TQARNUF *const ui;
  TabHost &host_;
  // What the Data memo shows when it holds an answer, to extend it in place.
  AnswerSlices slices_;
  bool slice_queued_ = false;  // a turn of the event loop will give the next slice
  // "&Decode Chunked" was on for the answer the memo holds; its decoding.
  bool decoding_ = false;
  static constexpr std::size_t kDecodeBytesPerTurn = 1024 * 1024;
  ChunkedStream chunked_;
  // The last line says what the memo leaves out; its text.
  bool note_shown_ = false;
  QString note_;
};
