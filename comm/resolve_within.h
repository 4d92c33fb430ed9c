// A host-name lookup with a deadline, for callers that block the window.
#pragma once

#include <chrono>
#include <string>

// Host's first IPv4 address as dotted text into Address; 0, or
// kErrHostNotFound (comm/socket.h) when it does not resolve or the lookup
// has not finished by Deadline. A dotted address is taken as it stands. The
// system resolver has no deadline of its own, so a name is looked up on a
// thread of its own that is left to finish by itself when time runs out.
int ResolveIPv4Within(const std::string &Host, std::chrono::steady_clock::time_point Deadline,
                      std::string &Address);
