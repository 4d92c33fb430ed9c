/*
 * Tests DecodeChunked. When the header block names "chunked" anywhere (in any case, any header, or
 * the request line), it returns that block followed by the chunk data. Otherwise it returns the
 * input as it is. A table of fixed cases pins down edge behaviour: size lines cut to ten
 * characters, extensions or blanks ending the decoding, sizes from 2^31 up, and truncated data.
 * Seeded random runs follow. Well-formed messages must round-trip, and mutated messages and noise
 * must keep the shape CheckShape checks, with exact-size copies so ASan sees any read past the
 * end.
 */
#include "comm/chunked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The header block up to and including the blank line. Every decoded expectation starts with it.
const std::string kHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

struct ChunkedCase {
  const char *name;
  std::string input;
  std::string expected;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

std::vector<ChunkedCase> Cases() {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  return {
      {"no blank line is returned as it is",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n4\r\nabcd\r\n0\r\n",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n4\r\nabcd\r\n0\r\n"},
      {"header without chunked is returned as it is",
       "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n4\r\nabcd\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n4\r\nabcd\r\n"},
      {"chunked in the body only does not count", "HTTP/1.1 200 OK\r\n\r\n4\r\nchunked\r\n",
       "HTTP/1.1 200 OK\r\n\r\n4\r\nchunked\r\n"},
      {"two chunks and the last chunk", kHead + "4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\n", kHead + "abcdefghi"},
      {"chunk longer than what is left gives what is left", kHead + "10\r\nabc", kHead + "abc"},
      {"lower-case hex size", kHead + "1a\r\n" + alphabet + "\r\n0\r\n\r\n", kHead + alphabet},
      {"upper-case hex size", kHead + "1A\r\n" + alphabet + "\r\n0\r\n\r\n", kHead + alphabet},
      {"leading zeros", kHead + "0000001A\r\n" + alphabet + "\r\n0\r\n\r\n", kHead + alphabet},
      {"ten-character size line", kHead + "000000001A\r\n" + alphabet + "\r\n0\r\n\r\n", kHead + alphabet},
      // Only the first 10 characters count and the data is taken to start two
      // bytes after them: here that is the LF after the line's CR.
      {"eleven-character size line is cut to ten", kHead + "0000000001A\r\n" + alphabet + "\r\n0\r\n\r\n",
       kHead + "\n"},
      {"chunk extension ends the decoding", kHead + "3\r\nxyz\r\n1a;x=y\r\n" + alphabet + "\r\n0\r\n\r\n",
       kHead + "xyz"},
      {"trailing blank on a size line ends the decoding",
       kHead + "3\r\nxyz\r\n1a \r\n" + alphabet + "\r\n0\r\n\r\n", kHead + "xyz"},
      {"trailers and a second message are dropped",
       kHead + "3\r\nxyz\r\n0\r\nExpires: never\r\n\r\n" + kHead + "3\r\nabc\r\n0\r\n\r\n", kHead + "xyz"},
      {"chunked named by another header, any case",
       "HTTP/1.1 200 OK\r\nX-Mode: CHUNKED\r\n\r\n4\r\nabcd\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nX-Mode: CHUNKED\r\n\r\nabcd"},
      {"chunked named in the request line", "POST /Chunked HTTP/1.1\r\nHost: x\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       "POST /Chunked HTTP/1.1\r\nHost: x\r\n\r\nok"},
      {"empty body gives the header block alone", kHead, kHead},
      {"body that is not chunked gives the header block alone", kHead + "<xml>hello</xml>", kHead},
      {"body that happens to start with hex digits is read as a size", kHead + "be\r\nrest", kHead + "rest"},
      {"chunk data may hold CR LF and NUL", kHead + "6\r\na\r\n" + std::string("\0b", 2) + "c\r\n0\r\n\r\n",
       kHead + "a\r\n" + std::string("\0b", 2) + "c"},
      {"the two bytes after a chunk are skipped unseen", kHead + "2\r\nabXY3\r\ncde\r\n0\r\n\r\n",
       kHead + "abcde"},
      {"body ending after the chunk's CR LF", kHead + "4\r\nabcd\r\n", kHead + "abcd"},
      {"one byte left is no size line", kHead + "4\r\nabcd\r\n1", kHead + "abcd"},
      {"two bytes left are read as a size line", kHead + "4\r\nabcd\r\n1\r", kHead + "abcd"},
      {"size line without CR at the end of the data", kHead + "4\r\nabcd\r\n5a", kHead + "abcd"},
      // Sizes from 2^31 up cannot be held by the signed size; they end the decoding.
      {"size 80000000 ends the decoding", kHead + "2\r\nab\r\n80000000\r\n" + Repeat('x', 40), kHead + "ab"},
      {"size FFFFFFFF ends the decoding", kHead + "2\r\nab\r\nFFFFFFFF\r\n" + Repeat('x', 40), kHead + "ab"},
      {"size 7FFFFFFF takes what is left", kHead + "2\r\nab\r\n7fffffff\r\n" + Repeat('x', 40),
       kHead + "ab" + Repeat('x', 40)},
      {"size above FFFFFFFF reads as 0", kHead + "2\r\nab\r\n100000000\r\n" + Repeat('x', 40), kHead + "ab"},
  };
}

// SCOPED_TRACE names the failing case, and EXPECT_EQ lets the remaining cases run.
TEST(DecodeChunked, EdgeCases) {
  for (const ChunkedCase &c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeChunked(c.input), c.expected);
  }
}

// --- Randomised run -------------------------------------------------------

std::string RandomBytes(std::mt19937 &rng, std::size_t n) {
  // Biased towards the bytes that matter to the decoder.
  static const char kSpecial[] = {'\r', '\n', '0', 'a', 'F', ';', ' ', '\0'};
  std::uniform_int_distribution<int> any(0, 255);
  std::uniform_int_distribution<int> pick(0, 9);
  std::string s;
  s.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // p runs from 0 to 9. Values 0-7 pick a special byte (80%), and 8-9 pick any byte.
    const int p = pick(rng);
    s += p < 8 ? kSpecial[p] : static_cast<char>(any(rng));
  }
  return s;
}

std::string HexSizeLine(std::mt19937 &rng, std::size_t size) {
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  // Either digit case is chosen, since the decoder reads both.
  const char *digits = (rng() & 1) != 0 ? kLower : kUpper;
  std::string hex;
  // A do-while loop, so size 0 still gives "0".
  do {
    hex.insert(hex.begin(), digits[size % 16]);
    size /= 16;
  } while (size != 0);
  // Leading zeros, keeping the line within ten characters.
  const std::size_t zeros = rng() % (11 - hex.size());
  return std::string(zeros, '0') + hex;
}

// A well-formed chunked message and the body it carries.
struct Message {
  std::string head;
  std::string wire;
  std::string body;
};

Message MakeMessage(std::mt19937 &rng) {
  static const char *kHeads[] = {
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
      "POST /push HTTP/1.1\r\nHost: 127.0.0.1\r\ntransfer-encoding: Chunked\r\n\r\n",
      "HTTP/1.1 200 OK\r\nX-Mode: CHUNKED\r\nContent-Type: text/xml\r\n\r\n",
  };
  Message m;
  // The three heads name chunked in different places and cases.
  m.head = kHeads[rng() % 3];
  m.wire = m.head;
  // Zero to five chunks of 1 to 300 random bytes each. The data may hold CR, LF or NUL, so the
  // decoder must count bytes rather than scan for line ends.
  const int chunks = static_cast<int>(rng() % 6);
  for (int i = 0; i < chunks; ++i) {
    const std::size_t n = 1 + rng() % 300;
    const std::string data = RandomBytes(rng, n);
    m.wire += HexSizeLine(rng, n) + "\r\n" + data + "\r\n";
    m.body += data;
  }
  // The last-chunk line, possibly with leading zeros such as "0000000000".
  m.wire += HexSizeLine(rng, 0) + "\r\n";
  if (rng() % 2 != 0) {
    // A trailer of random bytes, which the decoder drops. It may hold CR LF of its own.
    m.wire += "Trailer: " + RandomBytes(rng, rng() % 20) + "\r\n";
  }
  m.wire += "\r\n";
  return m;
}

void Mutate(std::mt19937 &rng, std::string &s) {
  // Sizes around the signed 2^31 bound and beyond 32 bits, plus an extra blank line.
  static const char *kSizes[] = {"80000000", "FFFFFFFF", "7FFFFFFF",   "7ffffffe", "100000000",
                                 "0",        "1",        "ffffffffff", "\r\n\r\n"};
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    // at may equal size(), so insertions can land at the very end. The flip then has nothing to
    // change.
    const std::size_t at = rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:  // flip one byte
        if (at < s.size()) s[at] = static_cast<char>(rng());
        break;
      case 1:  // cut the message short
        s.resize(at);
        break;
      case 2:  // drop a few bytes
        // erase clamps the count to what is left after at.
        s.erase(at, rng() % 16);
        break;
      case 3:  // insert random bytes
        s.insert(at, RandomBytes(rng, 1 + rng() % 16));
        break;
      default:  // insert an awkward size line
        s.insert(at, std::string(kSizes[rng() % 9]) + "\r\n");
        break;
    }
  }
}

// Greedy match: part's bytes must occur in whole in order, not necessarily next to each other. An
// empty part always matches.
bool IsSubsequence(const std::string &part, const std::string &whole) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < whole.size() && j < part.size(); ++i) {
    if (whole[i] == part[j]) ++j;
  }
  return j == part.size();
}

// Whatever the input, the result is the input itself, or the header block
// followed by bytes taken in order from the body.
void CheckShape(const std::string &input, const std::string &output) {
  // An unchanged input is always accepted. It is what a message without "chunked" or without a
  // blank line gives.
  if (output == input) return;
  // Any other output needs a header block, ending at the first CR LF CR LF, which must open the
  // output unchanged.
  const std::size_t blank = input.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  const std::string head = input.substr(0, blank + 4);
  ASSERT_EQ(output.compare(0, head.size(), head), 0);
  ASSERT_LE(output.size(), input.size());
  // The decoder only copies body bytes, so the output body must be an in-order selection from the
  // input body.
  ASSERT_TRUE(IsSubsequence(output.substr(head.size()), input.substr(head.size())));
}

TEST(DecodeChunked, RandomWellFormedMessagesRoundTrip) {
  // Fixed seeds make a failing iteration reproducible, and SCOPED_TRACE(i) names it.
  std::mt19937 rng(20240611);
  for (int i = 0; i < 2000; ++i) {
    const Message m = MakeMessage(rng);
    SCOPED_TRACE(i);
    // The output must be exactly the head followed by the chunk data joined together.
    ASSERT_EQ(DecodeChunked(m.wire), m.head + m.body);
  }
}

TEST(DecodeChunked, RandomMutatedMessagesStayInBounds) {
  std::mt19937 rng(7);
  for (int i = 0; i < 4000; ++i) {
    std::string input = MakeMessage(rng).wire;
    // One to four random edits break the message in different ways.
    Mutate(rng, input);
    // An exact-size heap copy, so that a read past the end meets ASan's redzone
    // rather than spare capacity.
    const std::string exact(input.data(), input.size());
    SCOPED_TRACE(i);
    CheckShape(exact, DecodeChunked(exact));
  }
}

TEST(DecodeChunked, RandomNoiseStaysInBounds) {
  std::mt19937 rng(99);
  for (int i = 0; i < 3000; ++i) {
    std::string input = RandomBytes(rng, rng() % 200);
    // Half the inputs get a "chunked" header block, so the decoder actually decodes noise instead
    // of returning it unchanged.
    if (rng() % 2 != 0) input.insert(rng() % (input.size() + 1), "chunked\r\n\r\n");
    const std::string exact(input.data(), input.size());
    SCOPED_TRACE(i);
    CheckShape(exact, DecodeChunked(exact));
  }
}

}  // namespace
