// How long the window stops reacting while the Data tab shows a long answer.
//
// A loopback peer (tests/peers/http_fixture.py, "flood") streams a large
// log-like answer; the real request worker fetches it and a real main window
// (offscreen) applies its notifications. A 5 ms timer records the longest gap
// between its ticks: the longest time the event loop was busy elsewhere.
//
// Memory is the process's own: the resident size before the click and the
// high-water mark (VmHWM) at the end, from /proc/self/status.
//
//   data_tab_bench [--bytes N] [--pause MS] [--shape S] [--decode] [--no-undo]
//
//   --bytes N   body bytes the peer sends (default 50000000)
//   --shape S   lines (default), noline (no line break at all), lf (bare line
//               feeds) or chunked1 (1-byte chunks; turns --decode on)
//   --pause MS  pause after each 1 MiB the peer writes (default 0: as fast as
//               loopback goes; 100 gives about 10 MB/s, a module's pace)
//   --decode    "&Decode Chunked" on (the answer is not chunked, so this adds
//               the decoder's scan and copy to every answer)
//   --no-undo   the memo's undo stack off, to see what it costs
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "comm/notify.h"
#include "comm/worker.h"
#include "support/child_process.h"
#include "ui_TQARNUF.h"
#include "window/data_tab.h"
#include "window/mainwindow.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stat {
  int count = 0;
  int over_50ms = 0;
  double total_ms = 0;
  double longest_ms = 0;
  void Add(double ms) {
    ++count;
    over_50ms += ms > 50 ? 1 : 0;
    total_ms += ms;
    longest_ms = std::max(longest_ms, ms);
  }
};

// Times every event the loop delivers (outermost only), by event type.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  std::map<int, Stat> by_type;

  bool notify(QObject *receiver, QEvent *event) override {
    if (depth_ > 0) return QApplication::notify(receiver, event);
    const int type = event->type();
    ++depth_;
    const auto start = Clock::now();
    const bool result = QApplication::notify(receiver, event);
    by_type[type].Add(Ms(Clock::now() - start));
    --depth_;
    return result;
  }

 private:
  int depth_ = 0;
};

// The window, timing each worker notification it applies, by code.
class TimedWindow : public TQARNUF {
 public:
  std::map<int, Stat> by_code;
  bool ended = false;

 protected:
  bool event(QEvent *event) override {
    if (event->type() != WorkerNotifyEvent::kType) return TQARNUF::event(event);
    const int code = static_cast<WorkerNotifyEvent *>(event)->code;
    const auto start = Clock::now();
    const bool result = TQARNUF::event(event);
    by_code[code].Add(Ms(Clock::now() - start));
    if (code == WN_HTTP_GET_ENDED) ended = true;
    return result;
  }
};

// A line of /proc/self/status such as "VmHWM:", in MiB.
double StatusMiB(const std::string &key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
  }
  return -1;
}

const char *CodeName(int code) {
  switch (code) {
    case WN_HTTP_GET_STARTED:
      return "WN_HTTP_GET_STARTED";
    case WN_HTTP_GET_ENDED:
      return "WN_HTTP_GET_ENDED";
    case WN_HTTP_ANSWER:
      return "WN_HTTP_ANSWER";
    case WN_HTTP_ANSWER_SIZE:
      return "WN_HTTP_ANSWER_SIZE";
    case WN_HTTP_ERROR:
      return "WN_HTTP_ERROR";
    case WN_LOG:
      return "WN_LOG";
    default:
      return "other";
  }
}

}  // namespace

int main(int argc, char **argv) {
  long long bytes = 50000000;
  int pause_ms = 0;
  bool decode = false;
  bool no_undo = false;
  std::string shape = "lines";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bytes") == 0 && i + 1 < argc) {
      bytes = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--pause") == 0 && i + 1 < argc) {
      pause_ms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--shape") == 0 && i + 1 < argc) {
      shape = argv[++i];
      if (shape == "chunked1") decode = true;
    } else if (std::strcmp(argv[i], "--decode") == 0) {
      decode = true;
    } else if (std::strcmp(argv[i], "--no-undo") == 0) {
      no_undo = true;
    } else {
      std::fprintf(stderr, "usage: %s [--bytes N] [--pause MS] [--shape S] [--decode] [--no-undo]\n",
                   argv[0]);
      return 2;
    }
  }

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);

  ChildProcess peer({"/usr/bin/python3", "-u", HTTP_FIXTURE_SCRIPT, "flood", std::to_string(bytes),
                     std::to_string(pause_ms), shape});
  const std::optional<std::string> port = peer.ReadLine(std::chrono::seconds(30));
  if (!port) {
    std::fprintf(stderr, "the fixture script did not start\n");
    return 1;
  }

  TimedWindow window;
  // Only the Data tab is measured: the start-up notice that would start the
  // two receivers (and bind their ports) is dropped.
  QCoreApplication::removePostedEvents(&window, WorkerNotifyEvent::kType);
  window.show();
  Ui::TQARNUF &ui = *window.ui;
  ui.StrankyT->setCurrentWidget(ui.XMLsTAB);
  ui.dechuncb->setChecked(decode);
  if (no_undo) ui.DataMO->setUndoRedoEnabled(false);
  ui.deviceaddrportLE->setText(QString::fromStdString("127.0.0.1:" + *port));
  ui.httpcmdMO->setPlainText("GET /logger/log.csv HTTP/1.0");
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  app.by_type.clear();

  const double rss_before_mib = StatusMiB("VmRSS:");
  double longest_gap_ms = 0;
  long ticks = 0;
  long missed_ticks = 0;  // ticks a 5 ms timer should have given but did not
  Clock::time_point ended_at;
  Clock::time_point last_tick;
  Clock::time_point last_change;
  int last_chars = -1;
  int still_ticks = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    const double gap_ms = Ms(now - last_tick);
    longest_gap_ms = std::max(longest_gap_ms, gap_ms);
    if (gap_ms > 10) missed_ticks += static_cast<long>(gap_ms / 5) - 1;
    if (window.ended && ended_at == Clock::time_point()) ended_at = now;
    last_tick = now;
    ++ticks;
    // The memo may still be taking the answer after the end notice; done
    // once its text has stayed the same for 20 ticks.
    const int chars = ui.DataMO->document()->characterCount();
    if (chars != last_chars) {
      last_chars = chars;
      last_change = now;
      still_ticks = 0;
    } else if (window.ended && RunningWorkerCount() == 0 && ++still_ticks >= 20) {
      app.quit();
    }
  });
  QTimer::singleShot(std::chrono::minutes(5), &app, [&] {
    std::fprintf(stderr, "gave up after 5 minutes\n");
    app.quit();
  });

  const auto start = Clock::now();
  last_tick = start;
  ui.Button2->click();
  ticker.start(5);
  app.exec();
  ticker.stop();
  const double total_ms = Ms(last_change - start);

  const double hwm_mib = StatusMiB("VmHWM:");
  const long long memo_chars = ui.DataMO->document()->characterCount() - 1;
  std::printf("answer: %zu bytes received, memo holds %lld characters (%lld lines), size label \"%s\"\n",
              window.Tab<DataTab>().LastHttpAnswer.size(), memo_chars,
              static_cast<long long>(ui.DataMO->document()->blockCount()),
              ui.ghttpLB->text().toUtf8().constData());
  std::printf("shape %s, peer pause %d ms per MiB, decode chunked %s\n", shape.c_str(), pause_ms,
              decode ? "on" : "off");
  std::printf("memory: resident before the click %.0f MiB, peak (VmHWM) %.0f MiB\n", rss_before_mib, hwm_mib);
  std::printf("end notice to the memo's last change: %.0f ms\n",
              last_change > ended_at ? Ms(last_change - ended_at) : 0.0);
  std::printf("total time, click to the memo's last change: %.0f ms\n", total_ms);
  std::printf("longest event-loop stall (gap between 5 ms ticks): %.1f ms over %ld ticks, %ld ticks missed\n",
              longest_gap_ms, ticks, missed_ticks);
  std::printf("notifications applied:\n");
  for (const auto &[code, stat] : window.by_code) {
    std::printf("  %-22s %6d  total %9.1f ms  longest %8.1f ms  over 50 ms: %d\n", CodeName(code), stat.count,
                stat.total_ms, stat.longest_ms, stat.over_50ms);
  }
  std::printf("slowest event types (QEvent::Type):\n");
  std::multimap<double, std::pair<int, Stat>, std::greater<>> slowest;
  for (const auto &[type, stat] : app.by_type) slowest.insert({stat.longest_ms, {type, stat}});
  int shown = 0;
  for (const auto &[longest, entry] : slowest) {
    if (++shown > 5) break;
    std::printf("  type %5d  %6d events  total %9.1f ms  longest %8.1f ms  over 50 ms: %d\n", entry.first,
                entry.second.count, entry.second.total_ms, longest, entry.second.over_50ms);
  }
  return 0;
}
