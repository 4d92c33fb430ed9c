// The Data tab's chunked decoding of a growing answer.
#include "window/chunked_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/chunked.h"

namespace {

const std::string kHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Fed one growing answer a few bytes at a time, the decoder gives at every
// step what decoding that whole prefix gives, and extends its output except
// where the header turns the raw text into a decoded one.
TEST(ChunkedStreamTest, EveryPrefixDecodesAsTheWholePrefixDoes) {
  const std::string cases[] = {
      kHead + "4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\ntrailer",
      kHead + "10\r\nabc",
      kHead + "1a;x=y\r\n" + std::string(26, 'z') + "\r\n",
      kHead + "0000000001A\r\nxyz\r\n3\r\nabc\r\n",
      kHead + "1\r\na\r\n1\r\nb\r\n80000000\r\nnever\r\n",
      kHead + "3\r\n\xE2\x82\xAC\r\n2\r\nok",
      "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n4\r\nabcd\r\n",
      "no header at all, chunked\r\n",
      kHead,
  };
  for (const std::string &answer : cases) {
    for (size_t step : {1, 2, 3, 7}) {
      SCOPED_TRACE(testing::PrintToString(answer) + " step " + std::to_string(step));
      ChunkedStream stream;
      std::string before;
      for (size_t end = 0;; end = std::min(end + step, answer.size())) {
        const std::string prefix = answer.substr(0, end);
        const bool extends = stream.Feed(prefix);
        const std::string output(stream.Output());
        ASSERT_EQ(output, DecodeChunked(prefix)) << "at " << end;
        if (extends) {
          ASSERT_EQ(output.substr(0, before.size()), before) << "at " << end;
        }
        before = output;
        if (end == answer.size()) break;
      }
    }
  }
}

TEST(ChunkedStreamTest, TheExampleMessageGivesItsJoinedBody) {
  ChunkedStream stream;
  const std::string part1 = kHead + "4\r\nab";
  const std::string whole = kHead + "4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\n";
  const std::string start = kHead.substr(0, 10);  // the output refers to it
  EXPECT_TRUE(stream.Feed(start));
  EXPECT_EQ(stream.Output(), "HTTP/1.1 2");
  EXPECT_TRUE(stream.Feed(part1));
  EXPECT_EQ(stream.Output(), kHead + "ab");
  EXPECT_TRUE(stream.Feed(whole));
  EXPECT_EQ(stream.Output(), kHead + "abcdefghi");
  EXPECT_TRUE(stream.Feed(whole + "1\r\nx\r\n"));  // past the last chunk nothing counts
  EXPECT_EQ(stream.Output(), kHead + "abcdefghi");
}

// Before its header has ended the answer shows raw, and the raw text so far
// never reaches past the header's blank line, so the decoded output still
// starts with it.
TEST(ChunkedStreamTest, TheHeaderEndTurnsTheRawTextIntoTheDecodedOne) {
  ChunkedStream stream;
  const std::string answer = "HTTP/1.1 200 OK\r\nX-Mode: CHUNKED\r\n\r\n3\r\nabc\r\n";
  const std::string start = answer.substr(0, 35);  // the output may refer to it
  EXPECT_TRUE(stream.Feed(start));
  EXPECT_EQ(stream.Output(), "HTTP/1.1 200 OK\r\nX-Mode: CHUNKED\r\n\r");
  EXPECT_TRUE(stream.Feed(answer));
  EXPECT_EQ(stream.Output(), "HTTP/1.1 200 OK\r\nX-Mode: CHUNKED\r\n\r\nabc");
}

}  // namespace
