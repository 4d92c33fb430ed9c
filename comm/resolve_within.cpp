#include "comm/resolve_within.h"

#include <arpa/inet.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "comm/socket.h"

namespace {

// What the lookup thread hands back; shared, so that a caller that gave up
// can leave it to the thread.
struct Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::vector<std::string> addresses;
};

bool IsIPv4(const std::string &text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

int ResolveIPv4Within(const std::string &Host, std::chrono::steady_clock::time_point Deadline,
                      std::string &Address) {
  if (IsIPv4(Host)) {
    Address = Host;
    return 0;
  }
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, Host] {
      std::vector<std::string> addresses = ResolveNameList(Host);
      std::lock_guard lock(lookup->mutex);
      lookup->addresses = std::move(addresses);
      lookup->done = true;
      lookup->finished.notify_all();
    }).detach();
  } catch (const std::system_error &) {
    return kErrHostNotFound;  // no thread to spare: as good as no answer
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->finished.wait_until(lock, Deadline, [&] { return lookup->done; })) return kErrHostNotFound;
  for (const std::string &address : lookup->addresses) {
    if (IsIPv4(address)) {
      Address = address;
      return 0;
    }
  }
  return kErrHostNotFound;
}
