// DecodeChunked on arbitrary messages: it never fails, and what it gives is
// never longer than what it got (the header block is kept, chunk data can
// only shrink).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/chunked.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::string decoded = DecodeChunked(input);
  if (decoded.size() > input.size()) std::abort();
  const std::size_t header_end = input.find("\r\n\r\n");
  if (header_end != std::string::npos && decoded.compare(0, header_end + 4, input, 0, header_end + 4) != 0)
    std::abort();
  return 0;
}
