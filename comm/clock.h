// The program's two clocks: a monotonic millisecond tick and local-time stamps.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Milliseconds since an arbitrary start; never goes back.
uint64_t GetTickMs();
// Tests only: GetTickMs returns Source() from now on; nullptr gives the real
// tick back.
using TickSource = uint64_t (*)();
void SetTickSource(TickSource Source);

// Local time as "yyyymmdd-hhnnss.zzz".
std::string FormatTimeStamp(std::chrono::system_clock::time_point when);
// The stamp that starts a log line: the local time now and a TAB.
std::string LogTimeStamp();
