// Runs one trap receiver in a process of its own, for the tests that need
// another user or another network namespace than the test's own.
//
//   trap_receiver_child PORT [RECVBUF]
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
#include "comm/settings.h"
#include "comm/trap_server.h"

namespace {

class PrintingTarget : public NotifyTarget {
 public:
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
    if (code == WN_STATUS && PayloadText(payload).starts_with("SNMP Trap listening")) listening_ = true;
    if (code == WN_TRAP_SERVER_ENDED) ended_ = true;
    changed_.notify_all();
  }

  // Waits for the listening line or the end; true when the receiver listens.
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
  std::mutex mutex_;
  std::condition_variable changed_;
  bool listening_ = false;
  bool ended_ = false;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [RECVBUF]\n", argv[0]);
    return 2;
  }
  PrintingTarget target;
  SetFormHandle(&target);
  TrapPortText = argv[1];
  if (argc > 2) TrapRecvBufferSize = std::atoi(argv[2]);
  if (!StartTrapServer()) return 3;
  if (target.WaitListeningOrEnd()) StopTrapServer();
  const bool ended = target.WaitEnd();
  SetFormHandle(nullptr);
  return ended ? 0 : 4;
}
