// Datagrams to a loopback port at a steady rate, for the flood benchmarks.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/loopback_peer.h"

// Calls Send(socket) Rate times a second for Seconds from a UDP socket of
// its own with a 4 MiB send buffer, until Stop is set; returns the calls.
template <typename SendOne>
long SendPaced(long rate, int seconds, SendOne send,
               const std::atomic<bool> &stop = std::atomic<bool>{false}) {
  using Clock = std::chrono::steady_clock;
  uint16_t own = 0;
  RawFd socket = BoundSocket(SOCK_DGRAM, &own);
  const int buffer = 4 * 1024 * 1024;
  setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  const long total = rate * seconds;
  const auto start = Clock::now();
  long sent = 0;
  while (sent < total && !stop) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long due = std::min(total, static_cast<long>(elapsed * static_cast<double>(rate)) + 1);
    for (; sent < due; ++sent) send(socket.get());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return sent;
}
