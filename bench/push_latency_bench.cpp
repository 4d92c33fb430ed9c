// Push latency of the HTTP push receiver: the time from a push's last byte to
// the first byte of the receiver's answer, over loopback, for a 150-byte and a
// 50 KB push. Each push is measured twice: with a Content-Length, which ends
// the request as soon as its body is in, and without one, where only the
// peer's silence ends it (2000 ms below 200 bytes, 200 ms above), as the
// modules' firmware has always been answered.
//
//   push_latency_bench [pushes with length, default 1000] [pushes without, default 10]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/notify.h"
#include "comm/push_server.h"
#include "comm/settings.h"
#include "support/loopback_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The window's side: takes every notification and drops it.
class Sink : public NotifyTarget {
 public:
  void Post(int code, NotifyPayload) override {
    if (code == WN_HTTP_SERVER_LISTENING) listening = true;
  }
  std::atomic<bool> listening{false};
};

// A push of Size bytes in all, with or without a Content-Length header.
std::string MakePush(std::size_t size, bool with_length) {
  std::string head = "POST /push HTTP/1.1\r\nHost: pc\r\nContent-Type: text/xml\r\n";
  const std::string length_field = "Content-Length: 00000\r\n";
  const std::size_t body_size = size - head.size() - length_field.size() - 2;
  if (with_length) {
    std::string digits = std::to_string(body_size);
    head += "Content-Length: " + std::string(5 - digits.size(), ' ') + digits + "\r\n";
  } else {
    head += "X-Padding: 0000000000\r\n";  // as long as the length field
  }
  std::string body = "<root><ID>B1</ID>";
  body += std::string(body_size - body.size() - 7, 'v') + "</root>";
  return head + "\r\n" + body;
}

struct Figures {
  double median_ms = 0;
  double worst_ms = 0;
};

Figures Measure(uint16_t port, const std::string &push, int count) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    RawFd client = TcpConnectTo(port);
    if (!SendAll(client.get(), push)) {
      std::fprintf(stderr, "send failed\n");
      continue;
    }
    const auto sent = Clock::now();
    if (!PollFor(client.get(), POLLIN, std::chrono::seconds(30))) {
      std::fprintf(stderr, "no answer\n");
      continue;
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    ReadFor(client.get(), std::chrono::seconds(5));  // up to the receiver's close
  }
  std::sort(times.begin(), times.end());
  if (times.empty()) return {};
  return {times[times.size() / 2], times.back()};
}

}  // namespace

int main(int argc, char **argv) {
  const int with_length = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int without_length = argc > 2 ? std::atoi(argv[2]) : 10;

  Sink sink;
  SetFormHandle(&sink);
  uint16_t port = 0;
  { RawFd probe = BoundSocket(SOCK_STREAM, &port); }
  HttpServerPort = port;
  StartHttpServer();
  while (!sink.listening) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::printf("%-28s %8s %12s %12s\n", "push", "count", "median ms", "worst ms");
  for (const std::size_t size : {std::size_t{150}, std::size_t{50000}}) {
    for (const bool length : {true, false}) {
      const std::string push = MakePush(size, length);
      const int count = length ? with_length : without_length;
      const Figures f = Measure(port, push, count);
      const std::string name =
          std::to_string(push.size()) + " B, " + (length ? "Content-Length" : "silence rule");
      std::printf("%-28s %8d %12.3f %12.3f\n", name.c_str(), count, f.median_ms, f.worst_ms);
    }
  }

  StopHttpServer();
  while (HttpServerRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  SetFormHandle(nullptr);
  return 0;
}
