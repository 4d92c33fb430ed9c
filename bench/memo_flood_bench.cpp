// The receivers' memos and the log under floods, in a real window
// (offscreen): pushes whose XML ID is 8 to 16 MB, v2c traps at a steady
// rate, debug lines for every datagram, or all of them at once.
//
// A 5 ms timer records the event loop's longest gap between its ticks. A
// notification target in front of the window counts the lines the workers
// post for each memo (a text holding CR LF, CR or LF counts as several). When the senders are
// done and nothing has changed for 2 s, the run reports, per memo, the lines
// given, the lines shown and the lines counted as dropped, and the peak
// memory of the process (VmHWM). One mode per process, so each peak is its
// own:
//
//   memo_flood_bench push  [--pushes N]               (default 12)
//   memo_flood_bench traps [--rate R] [--seconds S]   (default 30000/s, 60 s)
//   memo_flood_bench debug [--rate R] [--seconds S]   (default 20000/s, 10 s; debug lines on)
//   memo_flood_bench all   [--rate R] [--seconds S]   (default 30000/s, 30 s; debug lines on,
//                                                      pushes one after another meanwhile)
//   --max-rss MB   give up waiting once the process is this large (default 6000)
//
// It builds against a window whose log is a plain-text edit and whose memos
// drop nothing, too, so the same run can be made before and after a change.
#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comm/notify.h"
#include "comm/settings.h"
#include "comm/worker.h"
#include "paced_sender.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "support/posted_lines.h"
#include "ui_TQARNUF.h"
#include "window/line_memo.h"
#include "window/mainwindow.h"
#if __has_include("window/heap_policy.h")
#include "window/heap_policy.h"
#define HAS_HEAP_POLICY 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

long StatusMb(const char *key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, length, key) == 0) return std::stol(line.substr(length)) / 1024;
  return 0;
}

// Lines shown and dropped, for a LineMemo and for a QPlainTextEdit alike.
template <typename Memo>
long Dropped(const Memo *memo) {
  if constexpr (requires { memo->DroppedLines(); }) {
    return static_cast<long>(memo->DroppedLines());
  } else {
    return 0;
  }
}
template <typename Memo>
long Shown(const Memo *memo) {
  long lines = 0;
  if constexpr (requires { memo->LineCount(); }) {
    lines = static_cast<long>(memo->LineCount());
  } else {
    lines = memo->document()->isEmpty() ? 0 : memo->document()->blockCount();
  }
  // The first line that counts the dropped ones is none of the lines given.
  return Dropped(memo) > 0 ? lines - 1 : lines;
}

bool SendBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One push of an XML document whose ID is IdBytes long; waits for the answer.
bool PushOnce(uint16_t port, const std::string &id_source, std::size_t id_bytes) {
  const std::string_view id(id_source.data(), id_bytes);
  const std::string key = "</ID><KEY>k1</KEY>";
  const std::size_t body = 4 + id.size() + key.size();
  RawFd connection = TcpConnectTo(port);
  if (!connection.valid()) return false;
  const std::string head =
      "POST /push HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body) +
      "\r\n\r\n<ID>";
  if (!SendBytes(connection.get(), head) || !SendBytes(connection.get(), id) ||
      !SendBytes(connection.get(), key))
    return false;
  char answer[256];
  while (PollFor(connection.get(), POLLIN, std::chrono::seconds(60)))
    if (recv(connection.get(), answer, sizeof answer, 0) <= 0) return true;
  return false;
}

// Times every event the loop delivers (outermost only) and keeps the
// longest: what the window was busy with in its longest stall.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override {
    if (depth_ > 0) return QApplication::notify(receiver, event);
    ++depth_;
    const int type = event->type();
    const int code = type == WorkerNotifyEvent::kType ? static_cast<WorkerNotifyEvent *>(event)->code : 0;
    const std::string target =
        receiver->metaObject()->className() + std::string(" ") + receiver->objectName().toStdString();
    const auto start = Clock::now();
    const bool result = QApplication::notify(receiver, event);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    --depth_;
    if (ms > longest_ms) {
      longest_ms = ms;
      longest = "event type " + std::to_string(type) + (code ? " code " + std::to_string(code) : "") +
                " to " + target;
    }
    return result;
  }
  double longest_ms = 0;
  std::string longest;

 private:
  int depth_ = 0;
};

long Option(int argc, char **argv, const char *name, long fallback) {
  for (int i = 2; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "push" && mode != "traps" && mode != "debug" && mode != "all") {
    std::fprintf(stderr,
                 "usage: %s push|traps|debug|all [--pushes N] [--rate R] [--seconds S] [--max-rss MB]\n",
                 argv[0]);
    return 2;
  }
  const bool pushes = mode == "push" || mode == "all";
  const bool traps = mode != "push";
  const bool debug = mode == "debug" || mode == "all";
  const long push_count = Option(argc, argv, "--pushes", mode == "push" ? 12 : 1000000);
  const long rate = Option(argc, argv, "--rate", mode == "debug" ? 20000 : 30000);
  const int seconds = static_cast<int>(Option(argc, argv, "--seconds",
                                              mode == "traps" ? 60
                                              : mode == "all" ? 30
                                                              : 10));
  const long max_rss = Option(argc, argv, "--max-rss", 6000);

#ifdef HAS_HEAP_POLICY
  ReturnLargeBlocksAtOnce();  // as the program's main() does
#endif
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);
  const std::string trap = ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/fuzz/corpus/snmp/v2c-trap.bin");
  if (trap.size() != 202) {
    std::fprintf(stderr, "cannot read the captured trap\n");
    return 1;
  }
  // IDs are cut from one text of 16,000,000 letters; with its markup a push
  // stays below the receiver's 16 MiB request cap.
  std::string id_source(16000000, 'A');
  for (std::size_t i = 0; i < id_source.size(); ++i) id_source[i] = static_cast<char>('A' + i % 26);

  long traps_sent = 0, pushes_done = 0, first_drop_after = -1;
  double stall_ms = 0;
  bool gave_up = false;
  std::map<std::string, std::array<long, 3>> memos;  // given, shown, dropped
  {
    TQARNUF window;
    window.ui->httpporte->setValue(FreeLoopbackPort(SOCK_STREAM));
    window.ui->trapporte->setValue(FreeLoopbackPort(SOCK_DGRAM));
    window.show();
    window.ShowTab(window.ui->TrapTAB);
    while (window.ui->trapstart->isEnabled() || window.ui->httpstartB->isEnabled())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (debug) window.ui->DebugMN->trigger();
    window.ui->TrapMO->clear();
    window.ui->HttpMO->clear();
    window.ui->LogMemo->clear();
    PostedLines given(window);
    const uint16_t trap_port = static_cast<uint16_t>(window.ui->trapporte->value());
    const uint16_t http_port = static_cast<uint16_t>(window.ui->httpporte->value());

    auto last_tick = Clock::now();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      stall_ms = std::max(stall_ms, std::chrono::duration<double, std::milli>(now - last_tick).count());
      last_tick = now;
    });
    ticker.start(5);

    std::atomic<bool> traps_over{!traps}, pushes_over{!pushes}, stop{false};
    std::atomic<long> pushed{0};
    std::thread trap_sender([&] {
      if (!traps) return;
      traps_sent = SendPaced(
          rate, seconds, [&](int socket) { SendDatagram(socket, trap_port, trap); }, stop);
      traps_over = true;
    });
    std::thread push_sender([&] {
      if (!pushes) return;
      std::mt19937 random(11);
      for (long i = 0; i < push_count && !stop && !(mode == "all" && traps_over); ++i) {
        if (!PushOnce(http_port, id_source, 8000000 + random() % 8000001)) break;
        ++pushed;
      }
      pushes_over = true;
    });

    // Until the senders are done, nothing has been posted for 2 s and the
    // memos have not changed meanwhile.
    long seen_events = -1, seen_lines = -1;
    auto changed = Clock::now();
    while (!(traps_over && pushes_over) || Clock::now() - changed < std::chrono::seconds(2)) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      const long lines = Shown(window.ui->TrapMO) + Dropped(window.ui->TrapMO) + Shown(window.ui->HttpMO) +
                         Dropped(window.ui->HttpMO) + Shown(window.ui->LogMemo) + Dropped(window.ui->LogMemo);
      if (given.Posts() != seen_events || lines != seen_lines) {
        seen_events = given.Posts();
        seen_lines = lines;
        changed = Clock::now();
      }
      if (first_drop_after < 0 && Dropped(window.ui->HttpMO) > 0) first_drop_after = pushed;
      if (StatusMb("VmRSS:") > max_rss) {
        gave_up = true;
        stop = true;
        break;
      }
    }
    trap_sender.join();
    push_sender.join();
    ticker.stop();
    pushes_done = pushed;
    memos["TrapMO"] = {given.Lines({WN_TRAP_LINE}), Shown(window.ui->TrapMO), Dropped(window.ui->TrapMO)};
    memos["HttpMO"] = {given.Lines({WN_PUSH_LOG}), Shown(window.ui->HttpMO), Dropped(window.ui->HttpMO)};
    memos["LogMemo"] = {given.Lines({WN_LOG, WN_LOG_PLAIN}), Shown(window.ui->LogMemo),
                        Dropped(window.ui->LogMemo)};
  }
  const long peak = StatusMb("VmHWM:");
  StopAllWorkers(std::chrono::seconds(3));
  std::printf("%s:", mode.c_str());
  if (traps)
    std::printf(" %ld traps sent (%ld/s, %d s%s),", traps_sent, rate, seconds,
                debug ? ", debug lines on" : "");
  if (pushes) {
    std::printf(" %ld pushes of 8-16 MB IDs", pushes_done);
    if (first_drop_after >= 0) std::printf(" (HttpMO dropped lines from push %ld on)", first_drop_after);
    std::printf(",");
  }
  std::printf(" longest stall %.0f ms, peak %ld MB%s\n", stall_ms, peak,
              gave_up ? " (gave up at the memory limit)" : "");
  std::printf("  longest event %.0f ms: %s\n", app.longest_ms, app.longest.c_str());
  for (const auto &[name, counts] : memos) {
    if (counts[0] == 0) continue;
    std::printf("  %-8s given %9ld  shown %9ld  dropped %9ld  shown+dropped %9ld  (%s)\n", name.c_str(),
                counts[0], counts[1], counts[2], counts[1] + counts[2],
                counts[1] + counts[2] == counts[0] ? "all accounted for" : "NOT all accounted for");
  }
  return 0;
}
