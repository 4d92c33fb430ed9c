// The discovery worker's steps on arbitrary answers: the input is cut at
// each "\xff\xfe" into several datagrams, each is split into its fields,
// the found list takes the serial/MACs, and the address goes through the
// steps that lead to the automatic query (host and port, the sender check's
// look-up of address texts and its log line) and to the web page.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "comm/discovery.h"
#include "comm/socket.h"
#include "comm/tcp_exchange.h"
#include "window/device_info.h"

namespace {

// No name server is ever asked: every name "resolves" to a fixed address.
int FixedLookup(const std::string &, in_addr *address) {
  inet_pton(AF_INET, "192.0.2.1", address);
  return 0;
}

// Bytes that only a host name has; a host text without any is an address or
// nothing, and is never looked up.
constexpr const char *kNameOnlyBytes = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";

bool HasByte(const std::string &text, char c) { return text.find(c) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool lookup_replaced = (SetHostLookupForTests(FixedLookup), true);
  (void)lookup_replaced;
  std::string_view input(reinterpret_cast<const char *>(data), size);

  FoundList found;
  int32_t added = 0;
  while (!input.empty()) {
    const std::size_t cut = input.find("\xff\xfe");
    const std::string answer(input.substr(0, cut));
    input.remove_prefix(cut == std::string_view::npos ? input.size() : cut + 2);

    const DiscoveryReply reply = ParseDiscoveryReply(answer);
    // Blanks and line breaks never survive into a field.
    for (const std::string *field : {&reply.Hostname, &reply.SerialMac, &reply.Address}) {
      if (HasByte(*field, ' ') || HasByte(*field, '\r') || HasByte(*field, '\n')) std::abort();
      if (field->size() > answer.size()) std::abort();
    }
    if (HasByte(reply.SerialMac, '-') || HasByte(reply.SerialMac, '.')) std::abort();

    if (!found.IsAlreadyFound(reply.SerialMac)) {
      found.Add(reply.SerialMac);
      ++added;
    }
    if (reply.SerialMac.size() >= 17 && !found.IsAlreadyFound(reply.SerialMac)) std::abort();
    if (reply.SerialMac.size() < 17 && found.IsAlreadyFound(reply.SerialMac)) std::abort();

    const DeviceAddress address = SplitDeviceUrl(reply.Address);
    if (HasByte(address.host, ':')) std::abort();
    // Texts that cannot be host names go through the look-up's own checks;
    // names would each start a look-up thread, so they skip it.
    int error = kErrHostNotFound;
    std::string resolved;
    const bool name_like = address.host.find_first_of(kNameOnlyBytes) != std::string::npos;
    if (!name_like) {
      resolved = LookupIPv4(address.host, 1000, nullptr, &error);
      if ((error == 0) == resolved.empty()) std::abort();
    }
    const std::string line = SenderCheckFailure(reply.Address, "127.0.0.1", resolved, error);
    if (HasByte(line, '\n') || HasByte(line, '\r')) std::abort();
    InsertCredentials(reply.Address, "admin", "****");
  }
  if (found.FoundCount() != added) std::abort();
  return 0;
}
