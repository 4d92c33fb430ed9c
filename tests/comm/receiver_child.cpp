// Runs one receiver in a process of its own, for the tests that need another
// user or another network namespace than the test's own.
//
//   receiver_child http PORT
//   receiver_child trap PORT [RECVBUF]
//
// Prints every notification as one line, "code<TAB>text" (CR and LF of the
// text written as \r and \n), stops the receiver as soon as it listens, and
// ends after its end code.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "comm/notify.h"
#include "comm/push_server.h"
#include "comm/settings.h"
#include "comm/trap_server.h"

namespace {

class PrintingTarget : public NotifyTarget {
 public:
  explicit PrintingTarget(bool trap) : trap_(trap) {}

  void Post(int code, NotifyPayload payload) override {
    std::string line = std::to_string(code) + "\t";
    for (char c : PayloadText(payload)) {
      if (c == '\r') {
        line += "\\r";
      } else if (c == '\n') {
        line += "\\n";
      } else {
        line += c;
      }
    }
    std::lock_guard lock(mutex_);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (trap_ ? code == WN_STATUS && PayloadText(payload).starts_with("SNMP Trap listening")
              : code == WN_HTTP_SERVER_LISTENING)
      listening_ = true;
    if (code == (trap_ ? WN_TRAP_SERVER_ENDED : WN_HTTP_SERVER_ENDED)) ended_ = true;
    changed_.notify_all();
  }

  // Waits for the listening notice or the end; true when the receiver listens.
  bool WaitListeningOrEnd() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return listening_ || ended_; });
    return listening_ && !ended_;
  }
  bool WaitEnd() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return ended_; });
  }

 private:
  const bool trap_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool listening_ = false;
  bool ended_ = false;
};

}  // namespace

int main(int argc, char **argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  if (argc < 3 || (kind != "http" && kind != "trap")) {
    std::fprintf(stderr, "usage: %s http PORT | trap PORT [RECVBUF]\n", argv[0]);
    return 2;
  }
  const bool trap = kind == "trap";
  PrintingTarget target(trap);
  SetFormHandle(&target);
  if (trap) {
    TrapPortText = argv[2];
    if (argc > 3) TrapRecvBufferSize = std::atoi(argv[3]);
    if (!StartTrapServer()) return 3;
  } else {
    HttpServerPort = std::atoi(argv[2]);
    StartHttpServer();
  }
  if (target.WaitListeningOrEnd()) trap ? StopTrapServer() : StopHttpServer();
  const bool ended = target.WaitEnd();
  SetFormHandle(nullptr);
  return ended ? 0 : 4;
}
