// Debian 12's 32-bit targets (armhf) still default to a 32-bit time_t, which
// ends in January 2038; glibc gives the 64-bit one on request. Only this
// file handles time_t, and none crosses its interface, so the request stays
// here. Both must precede every system header; 64-bit targets ignore them.
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64

#include "comm/clock.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace {
std::atomic<TickSource> tick_source{nullptr};
}  // namespace

void SetTickSource(TickSource Source) { tick_source = Source; }

uint64_t GetTickMs() {
  if (const TickSource source = tick_source.load()) return source();
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string FormatTimeStamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(ms).count());
  const int millis = static_cast<int>(ms.count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  return text;
}

std::string LogTimeStamp() { return FormatTimeStamp(std::chrono::system_clock::now()) + "\t"; }
