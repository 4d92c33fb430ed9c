// Runs the push receiver on the port given as the only argument until it
// ends by itself, and prints every notification as "code" or "code payload",
// one a line. The receiver tests start it with dropped rights, to see what
// binding a privileged port as an ordinary user gives. A receiver that is
// still listening after 20 s is stopped.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "comm/push_server.h"
#include "comm/settings.h"
#include "support/notify_recorder.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  NotifyRecorder recorder;
  HttpServerPort = std::stoi(argv[1]);
  StartHttpServer();
  if (!recorder.WaitFor(WN_HTTP_SERVER_ENDED, std::chrono::seconds(20))) {
    StopHttpServer();
    recorder.WaitFor(WN_HTTP_SERVER_ENDED, std::chrono::seconds(20));
  }
  while (HttpServerRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (const RecordedNote &note : recorder.Notes()) {
    std::string line = std::to_string(note.code);
    if (note.HasText()) line += " " + note.Text();
    if (note.HasNumber()) line += " " + std::to_string(note.Number());
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
