// A flood of SNMP traps into the trap receiver of a real window (offscreen),
// side by side with net-snmp's snmptrapd on the same bytes at the same rate.
//
// A sender thread paces one captured v2c trap (tests/fuzz/corpus/snmp/
// v2c-trap.bin, 202 bytes, 11 memo lines) at RATE traps a second for SECONDS
// to the window's trap port; a 5 ms timer records the event loop's longest
// gap between its ticks. When the memo stops growing the run reports traps
// sent, traps listed in the memo and the peak memory of this process. Then
// the same sender feeds `snmptrapd -f -Lf FILE`, and the traps in its file
// are counted. Run one rate per process, so that each peak is its own:
//
//   trap_flood_bench RATE [SECONDS] [--malformed] [--no-snmptrapd]
//
//   --malformed  after every good trap one that does not decode: cut,
//                random bytes, or a copy whose outer length runs past the
//                data, in turn; the memo must list every good trap and give
//                every bad one its "NOT Decoded!" line.
#include <QApplication>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/trap_server.h"
#include "comm/worker.h"
#include "paced_sender.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "ui_TQARNUF.h"
#include "window/line_memo.h"
#include "window/mainwindow.h"

namespace {

using Clock = std::chrono::steady_clock;

long PeakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return 0;
}

// Datagrams that DecodeMessage must refuse, in turn.
std::vector<std::string> MalformedSet(const std::string &trap) {
  std::vector<std::string> set;
  std::mt19937 random(7);
  for (int i = 0; i < 64; ++i) {
    switch (i % 3) {
      case 0:  // cut: the outer length runs past what is left
        set.push_back(trap.substr(0, 2 + random() % (trap.size() - 3)));
        break;
      case 1: {  // random bytes, not starting with a constructed item
        std::string bytes(1 + random() % 300, '\0');
        for (char &c : bytes) c = static_cast<char>(random());
        bytes[0] = static_cast<char>(0x02 + random() % 4);
        set.push_back(bytes);
        break;
      }
      default: {  // mutated: flips, and an outer length past the data
        std::string bytes = trap;
        for (int flip = 0; flip < 6; ++flip)
          bytes[3 + random() % (bytes.size() - 3)] = static_cast<char>(random());
        bytes[1] = static_cast<char>(0x82);
        bytes[2] = static_cast<char>(0x7F);
        set.push_back(bytes);
      }
    }
  }
  return set;
}

// Sends Good (and after each a malformed one, when given) to Port at Rate a
// second for Seconds; returns the good traps sent.
long Flood(uint16_t port, const std::string &good, const std::vector<std::string> &bad, long rate,
           int seconds) {
  std::size_t next_bad = 0;
  return SendPaced(rate, seconds, [&](int socket) {
    SendDatagram(socket, port, good);
    if (!bad.empty()) SendDatagram(socket, port, bad[next_bad++ % bad.size()]);
  });
}

// Lines of the memo that start a listed trap, and "NOT Decoded!" lines.
std::pair<long, long> CountMemo(const LineMemo *memo) {
  long traps = 0, bad = 0;
  for (qsizetype i = 0; i < memo->LineCount(); ++i) {
    const QString line = memo->LineText(i);
    if (line.contains(QLatin1String("\tTrap v.1 from: "))) ++traps;
    if (line.endsWith(QLatin1String(" - NOT Decoded!"))) ++bad;
  }
  return {traps, bad};
}

long RunSnmptrapd(const std::string &trap, const std::vector<std::string> &bad, long rate, int seconds) {
  const std::string snmptrapd = FindProgram("snmptrapd");
  if (snmptrapd.empty()) return -1;
  ScratchDir dir;
  WriteWholeFile(dir.File("snmptrapd.conf"), "disableAuthorization yes\n");
  const uint16_t port = FreeLoopbackPort(SOCK_DGRAM);
  const std::string log = dir.File("traps.log");
  ChildProcess daemon({snmptrapd, "-f", "-n", "-C", "-c", dir.File("snmptrapd.conf"), "-Lf", log,
                       "udp:127.0.0.1:" + std::to_string(port)},
                      dir.File("out.txt"),
                      {"SNMP_PERSISTENT_DIR=" + dir.File("persist"), "SNMPCONFPATH=" + dir.Path(),
                       "MIBS=", "MIBDIRS=" + dir.File("no-mibs"), "HOME=" + dir.Path()});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Flood(port, trap, bad, rate, seconds);
  // Until its file stops growing.
  std::size_t size = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::size_t now = ReadWholeFile(log).size();
    if (now == size) break;
    size = now;
  }
  daemon.Stop();
  const std::string text = ReadWholeFile(log);
  long count = 0;
  // Each trap is a header line, then one line of bindings, the uptime first.
  const std::string mark = "\niso.3.6.1.2.1.1.3.0 = ";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++count;
  return count;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RATE [SECONDS] [--malformed] [--no-snmptrapd]\n", argv[0]);
    return 2;
  }
  const long rate = std::atol(argv[1]);
  int seconds = 10;
  bool malformed = false, anchor = true;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--malformed") == 0) {
      malformed = true;
    } else if (std::strcmp(argv[i], "--no-snmptrapd") == 0) {
      anchor = false;
    } else {
      seconds = std::atoi(argv[i]);
    }
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  const std::string trap = ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/fuzz/corpus/snmp/v2c-trap.bin");
  const std::vector<std::string> bad = malformed ? MalformedSet(trap) : std::vector<std::string>{};
  if (trap.size() != 202) {
    std::fprintf(stderr, "cannot read the captured trap\n");
    return 1;
  }

  long sent = 0, traps = 0, not_decoded = 0;
  double stall_ms = 0;
  bool running_after = false;
  {
    TQARNUF window;
    window.ui->httpporte->setValue(FreeLoopbackPort(SOCK_STREAM));
    window.ui->trapporte->setValue(FreeLoopbackPort(SOCK_DGRAM));
    window.show();
    window.ShowTab(window.ui->TrapTAB);
    while (window.ui->trapstart->isEnabled()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const uint16_t port = static_cast<uint16_t>(window.ui->trapporte->value());

    auto last_tick = Clock::now();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      stall_ms = std::max(stall_ms, std::chrono::duration<double, std::milli>(now - last_tick).count());
      last_tick = now;
    });
    ticker.start(5);

    std::atomic<bool> done{false};
    std::thread sender([&] {
      sent = Flood(port, trap, bad, rate, seconds);
      done = true;
    });
    // Until the sender is done and the memo has stopped growing for 2 s.
    qsizetype lines = -1;
    auto grew = Clock::now();
    while (!done || Clock::now() - grew < std::chrono::seconds(2)) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      if (window.ui->TrapMO->LineCount() != lines) {
        lines = window.ui->TrapMO->LineCount();
        grew = Clock::now();
      }
    }
    sender.join();
    ticker.stop();
    std::tie(traps, not_decoded) = CountMemo(window.ui->TrapMO);
    running_after = TrapServerRunning();
  }
  const long peak = PeakRssMb();
  StopAllWorkers(std::chrono::seconds(3));
  std::printf("rate %ld/s, %d s%s: sent %ld, listed %ld", rate, seconds,
              malformed ? " (+1 malformed each)" : "", sent, traps);
  if (malformed)
    std::printf(", NOT Decoded lines %ld, receiver running %s", not_decoded, running_after ? "yes" : "no");
  std::printf(", longest stall %.0f ms, peak %ld MB", stall_ms, peak);
  if (anchor) std::printf(", snmptrapd logged %ld", RunSnmptrapd(trap, bad, rate, seconds));
  std::printf("\n");
  return 0;
}
