/*
 * Tests the push receiver in two parts: first the pure rules that pick the id text, tell a GET and
 * decide when a request is complete, then the running receiver on a free loopback port. Each
 * receiver test calls Start, which waits until the receiver listens, then drives it with raw
 * sockets or curl and reads what it did from the notifications the recorder takes in. WN_PUSH_LOG
 * lines trace each connection up to an "End... " line, WN_PUSH_DATA carries the request text cut
 * at its first NUL, and WN_PUSH_SIZE the byte count. TearDown stops the receiver and waits for its
 * workers, so tests do not overlap.
 */
#include "comm/push_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/notify.h"
#include "comm/settings.h"
#include "comm/worker.h"
#include "receiver_child.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "support/notify_recorder.h"
#include "support/worker_registry.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The answer to every push: 45 bytes (17 for the status line, 26 for the server line, 2 for the
// blank line), with the header name in lower case as sent.
const std::string kAnswer = "HTTP/1.1 200 OK\r\nserver: Quon HTTP Server\r\n\r\n";
// The page sent to any request taken as a GET: 616 bytes, whose headers end after byte 89, which
// is why the test that uses curl without -i compares against substr(89).
const std::string kNotice =
    "HTTP/1.1 200 OK\r\nServer: Quon HTTP Server\r\nContent-type: text/html\r\nConnection: close\r\n\r\n"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
    "<html><head><meta content=\"text/html; charset=ISO-8859-1\" "
    "http-equiv=\"content-type\"><title>Notice</title>"
    "<style type=\"text/css\">.vystredene {position:fixed;top:45%;left:30%;width:40%;font-family:sans-serif;"
    "font-size:14pt;color:#412a7c;line-height:1.5em;text-align: center;}body "
    "{background-color:#e0e0e0;}</style>"
    "</head><body><div class=\"vystredene\">I am not here for your GET!<br>You have to POST data to me!<br>"
    "</div></body></html>\r\n\r\n";
// The interim answer sent after the headers when the client expects 100-continue, before it sends
// the body.
const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// 77 header bytes plus a 69-byte body make 146, the size the receiver reports; the tab inside ID
// and the CR LF inside KEY are dropped from the id text it shows.
const std::string kXmlPush =
    "POST /push HTTP/1.1\r\nHost: pc\r\nContent-Type: text/xml\r\nContent-Length: 69\r\n\r\n"
    "<root><ID>A1\tB2</ID><KEY>s3cr\r\net</KEY><temp>21.5</temp></root>\r\n\r\n\r\n";
// JSON form with a blank after each colon and the key name as "Key", so case matters neither for
// the marker nor for the offset.
const std::string kJsonPush =
    "POST /push HTTP/1.1\r\nHost: pc\r\nContent-Type: application/json\r\nContent-Length: 56\r\n\r\n"
    "{\"id\": \"A1B2\", \"Key\": \"k9\", \"temp\": 21.5, \"name\": \"x\"}\r\n";

// ---------------------------------------------------------------- pure rules

struct IdCase {
  // Used as the test name through the generator lambda and by PrintTo.
  const char *name;
  std::string request;
  std::string id_text;
};
// Makes gtest print only the case name instead of the raw request bytes when a case fails.
void PrintTo(const IdCase &c, std::ostream *out) { *out << c.name; }

class PushIdTextTest : public testing::TestWithParam<IdCase> {};

TEST_P(PushIdTextTest, TakesIdAndKey) { EXPECT_EQ(PushIdText(GetParam().request), GetParam().id_text); }

// The expectations show the rules: markers match in any case, control characters leave the value,
// and a JSON value starts three characters after the quoted name. So "\"ID\":\"A1B2\"" yields
// "1B2", and a value only counts when it is followed by a quote, comma and blank. A JSON ID
// replaces an XML one, and both key forms are kept with the XML key first. A closing tag without
// an opening one takes its value from index 3, as "abcdefg" gives "defg".
INSTANTIATE_TEST_SUITE_P(
    Rules, PushIdTextTest,
    testing::Values(
        IdCase{"XmlIdAndKeyWithoutControls", "<x><ID>A1\tB2</ID><KEY>s3\r\n</KEY></x>", "ID: A1B2\tKey: s3"},
        IdCase{"JsonIdAfterBlank", "{\"ID\": \"A1B2\", \"t\": 1}", "ID: A1B2"},
        IdCase{"JsonIdWithoutBlankLosesOneCharacter", "{\"ID\":\"A1B2\", \"t\": 1}", "ID: 1B2"},
        IdCase{"JsonIdWinsOverXmlId", "<ID>1</ID> {\"ID\": \"2\", \"t\": 1}", "ID: 2"},
        IdCase{"MarkersInAnyCase", "<id>ab</Id><kEy>cd</KEY>", "ID: ab\tKey: cd"},
        IdCase{"KeyWithoutId", "<KEY>k1</KEY>", "\tKey: k1"},
        IdCase{"BothKeyFormsXmlFirst", "<KEY>x</KEY>{\"KEY\": \"j\", \"a\": 1}", "\tKey: x\tKey: j"},
        IdCase{"JsonKeyWithoutBlank", "{\"key\":\"abc\", \"a\": 1}", "\tKey: bc"},
        IdCase{"JsonIdWithoutQuoteCommaIsEmpty", "{\"ID\": \"A1B2\"}", "ID: "},
        IdCase{"ClosingTagWithoutOpeningCountsFromTheStart", "abcdefg</ID>", "ID: defg"},
        IdCase{"ClosingTagBeforeOpeningGivesEmpty", "</ID><ID>x", "ID: "},
        IdCase{"OnlyFirstOccurrenceCounts", "<ID>a</ID><ID>b</ID>", "ID: a"},
        IdCase{"ValueKeepsItsCase", "<Id>MiXeD</iD>", "ID: MiXeD"},
        IdCase{"NothingGivesEmpty", "POST / HTTP/1.1\r\n\r\n<temp>1</temp>", ""}),
    [](const testing::TestParamInfo<IdCase> &info) { return std::string(info.param.name); });

// "get " is found in any case and at any index from 0 to 198, even at the end of a word in the
// path; a match that starts at index 199 or later does not count.
TEST(PushRequestRulesTest, GetAmongTheFirst199Bytes) {
  struct Case {
    std::string request;
    bool is_get;
  };
  const std::vector<Case> cases = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"get /x HTTP/1.0\r\n\r\n", true},
      {"POST /forget HTTP/1.1\r\n\r\n", true},  // "get " at the end of a word
      {"POST /getter HTTP/1.1\r\n\r\n", false},
      {std::string(198, 'x') + "GET ", true},   // starts at position 199
      {std::string(199, 'x') + "GET ", false},  // starts at position 200
      {std::string(198, 'x') + "GET", false},   // no blank yet
      {"POST / HTTP/1.1\r\n\r\n" + std::string(300, 'a') + "GET ", false},
  };
  for (const Case &c : cases) EXPECT_EQ(PushRequestIsGet(c.request), c.is_get) << c.request.substr(0, 40);
}

// A request is complete when its headers have ended and either one valid Content-Length is met or
// a chunked body has reached its last chunk and the blank line after any trailers. A bad, repeated
// or overflowing length, a chunk extension, or chunked together with a length leaves the request
// incomplete, so silence or the peer's end of data must finish it.
TEST(PushRequestRulesTest, CompleteOnceLengthOrLastChunkArrived) {
  struct Case {
    std::string request;
    bool complete;
  };
  const std::string chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::vector<Case> cases = {
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", true},
      {"POST / HTTP/1.1\r\ncontent-length:3\r\n\r\nab", false},
      {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\n", false},          // headers not ended
      {"POST / HTTP/1.1\r\nHost: a\r\n\r\nabc", false},             // length unknown: silence decides
      {"POST / HTTP/1.1\r\nContent-Length: 3x\r\n\r\nabc", false},  // not a number
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", false},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\nabc", false},
      {chunked + "3\r\nabc\r\n0\r\n\r\n", true},
      {chunked + "3\r\nabc\r\n0\r\n", false},
      {chunked + "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n", true},  // trailer
      {chunked + "3\r\nabc\r\n0\r\nX-T: 1\r\n", false},
      {chunked + "a\r\n0123456789\r\n", false},
      {chunked + "3;ext=1\r\nabc\r\n0\r\n\r\n", false},  // an extension ends the decoding there
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", false},
  };
  for (const Case &c : cases) EXPECT_EQ(PushRequestComplete(c.request), c.complete) << c.request;
}

// The sizes pin the byte counts that other tests rely on, such as the offset 89 where kNotice's
// body starts.
TEST(PushRequestRulesTest, AnswersByteForByte) {
  EXPECT_EQ(kAnswer.size(), 45u);
  EXPECT_EQ(std::string(kPushAnswer), kAnswer);
  EXPECT_EQ(kNotice.size(), 616u);
  EXPECT_EQ(std::string(kNoticePage), kNotice);
  EXPECT_EQ(std::string(kContinueAnswer), kContinue);
}

// ------------------------------------------------------------- the receiver

class DebugLogSetting {
 public:
  // Sets the global debug flag for one test's scope; the destructor sets it to false rather than
  // to its earlier value.
  explicit DebugLogSetting(bool on) { DebugLog = on; }
  ~DebugLogSetting() { DebugLog = false; }
};

// Polls every 2 ms; returns false once a failed check comes after the deadline, so a slow
// condition still gets at least one last look.
bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = 60s) {
  const auto until = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Whether text has the shape of pattern, where '#' stands for one digit and
// '+' for one or more digits; every other character stands for itself.
// (std::regex draws false warnings from GCC 12 in sanitizer builds.)
bool Matches(const std::string &text, const std::string &pattern) {
  // '+' takes all following digits greedily, and the final check demands that the whole text is
  // used. For example, "Received: + Bytes" matches "Received: 146 Bytes" but not "Received: 146
  // Bytes\r\n".
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t t = 0;
  for (const char p : pattern) {
    if (p == '#') {
      if (t >= text.size() || !digit(text[t])) return false;
      ++t;
    } else if (p == '+') {
      if (t >= text.size() || !digit(text[t])) return false;
      while (t < text.size() && digit(text[t])) ++t;
    } else {
      if (t >= text.size() || text[t] != p) return false;
      ++t;
    }
  }
  return t == text.size();
}

// The shape of the stamp that ends the "Connection from" and "End... " lines: 8 digits, a dash, 6
// digits, a dot and 3 digits.
const std::string kStamp = "########-######.###";

class PushServerTest : public testing::Test {
 protected:
  void SetUp() override { port_ = FreeLoopbackPort(); }
  // Stops the receiver even when the test already did, and waits for its worker threads before the
  // next test starts one; resetting HttpServerPort to 0 keeps a stale port from leaking into the
  // next test.
  void TearDown() override {
    StopHttpServer();
    EXPECT_TRUE(WaitForWorkersToLeave());
    HttpServerPort = 0;
  }

  // The port is set before the start because the receiver reads the global when it starts; the
  // wait on WN_HTTP_SERVER_LISTENING makes connects made after this return meet a listening
  // socket.
  void Start(PushServerLimits limits = {}) {
    HttpServerPort = port_;
    StartHttpServer(limits);
    ASSERT_TRUE(recorder_.WaitFor(WN_HTTP_SERVER_LISTENING));
  }
  // Waits for both the end code and HttpServerRunning turning false, since the end code can be
  // posted before the thread has fully left.
  void Stop() {
    StopHttpServer();
    ASSERT_TRUE(recorder_.WaitFor(WN_HTTP_SERVER_ENDED));
    ASSERT_TRUE(WaitUntil([] { return !HttpServerRunning(); }));
  }

  // Waits until Count connections were served to their "End... " line.
  // Waits until the receiver has said Count times that it listens; its push
  // log line comes after WN_HTTP_SERVER_LISTENING.
  bool WaitListening(int count) {
    // The receiver logs one "Listen at port " line each time it goes back to accepting, so a count
    // of 2 means that one connection was served and the receiver is listening again.
    return WaitUntil([&] {
      int listens = 0;
      for (const std::string &line : recorder_.Texts(WN_PUSH_LOG))
        listens += line.rfind("Listen at port ", 0) == 0;
      return listens >= count;
    });
  }

  // The count is cumulative over the whole test, so a test that serves several connections passes
  // the running total.
  bool WaitServed(int count = 1) {
    return WaitUntil([&] {
      int ends = 0;
      for (const std::string &line : recorder_.Texts(WN_PUSH_LOG)) ends += line.rfind("End... ", 0) == 0;
      return ends >= count;
    });
  }

  // Sends Request on a new connection and returns what came back until the
  // receiver closed it.
  std::string Exchange(const std::string &request, uint16_t *client_port = nullptr) {
    RawFd client = TcpConnectTo(port_);
    if (client_port != nullptr) *client_port = LocalPort(client.get());
    EXPECT_TRUE(SendAll(client.get(), request));
    return ReadFor(client.get(), 30s);
  }

  std::vector<std::string> PushLog() const { return recorder_.Texts(WN_PUSH_LOG); }
  std::vector<int32_t> Sizes() const {
    std::vector<int32_t> sizes;
    for (const RecordedNote &note : recorder_.Notes())
      if (note.code == WN_PUSH_SIZE) sizes.push_back(note.Number());
    return sizes;
  }
  std::string PortText() const { return std::to_string(port_); }

  NotifyRecorder recorder_;
  uint16_t port_ = 0;
};

// With the debug log on, one served push yields exactly 13 notes in a fixed order, checked as
// "code text" or "code number" lines.
TEST_F(PushServerTest, XmlPushIsLoggedShownAndAnswered) {
  DebugLogSetting debug(true);
  Start();
  uint16_t client_port = 0;
  EXPECT_EQ(Exchange(kXmlPush, &client_port), kAnswer);
  ASSERT_TRUE(WaitServed());
  // Waiting for the second listening line makes sure that the last of the 13 notes has arrived
  // before they are counted.
  ASSERT_TRUE(WaitListening(2));

  const std::string peer = "127.0.0.1:" + std::to_string(client_port);
  const std::vector<RecordedNote> notes = recorder_.Notes();
  std::vector<std::string> lines;
  for (const RecordedNote &note : notes) {
    std::string line = std::to_string(note.code);
    if (note.HasText()) line += " " + note.Text();
    if (note.HasNumber()) line += " " + std::to_string(note.Number());
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 13u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "1025 HTTP thread started");
  EXPECT_EQ(lines[1], "1050 HTTP Server Start.");
  EXPECT_EQ(lines[2], "21");
  EXPECT_EQ(lines[3], "1081 Listen at port " + PortText());
  EXPECT_TRUE(Matches(lines[4], "1081 Connection from: " + peer + "; " + kStamp)) << lines[4];
  EXPECT_EQ(lines[5], "1050 HTTP from: 127.0.0.1");
  // The size note carries the raw request length, 146 bytes for kXmlPush.
  EXPECT_EQ(lines[6], "1088 146");
  // The id text follows the byte count after CR LF, with the tab and CR LF removed from the
  // values.
  EXPECT_EQ(lines[7], "1081 Received: 146 Bytes\r\nID: A1B2\tKey: s3cret");
  EXPECT_EQ(lines[8], "1080 " + kXmlPush);
  EXPECT_EQ(lines[9], "1025 Received from: " + peer + " Length: 146");
  EXPECT_TRUE(Matches(lines[10], "1081 End... " + kStamp + "\r\n")) << lines[10];
  EXPECT_EQ(lines[11], "21");
  EXPECT_EQ(lines[12], "1081 Listen at port " + PortText());

  Stop();
  // By the end three WN_LOG texts exist, and the thread's closing line is the last of them.
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Texts(WN_LOG).size() == 3; }));
  EXPECT_EQ(recorder_.Texts(WN_LOG).back(), "HTTP thread stoped");
  // The end code comes just before that closing line.
  EXPECT_EQ(recorder_.Codes()[recorder_.Codes().size() - 2], WN_HTTP_SERVER_ENDED);
}

TEST_F(PushServerTest, JsonPushFromCurl) {
  Start();
  ScratchDir dir;
  // The body is what follows the first blank line; curl adds its own headers, so sizes are
  // compared with the data that arrived rather than with a constant.
  const std::string body = kJsonPush.substr(kJsonPush.find("\r\n\r\n") + 4);
  ASSERT_TRUE(WriteWholeFile(dir.File("push.json"), body));
  std::string output;
  ASSERT_EQ(
      RunToEnd({FindProgram("curl"), "-s", "-i", "--max-time", "25", "-H", "Content-Type: application/json",
                "--data-binary", "@" + dir.File("push.json"), "http://127.0.0.1:" + PortText() + "/push"},
               &output),
      0);
  EXPECT_EQ(output, kAnswer);
  ASSERT_TRUE(WaitServed());
  const std::vector<std::string> log = PushLog();
  ASSERT_GE(log.size(), 3u);
  // The shape check gives a readable failure before the exact comparison below.
  EXPECT_TRUE(Matches(log[2], "Received: + Bytes\r\nID: A1B2\tKey: k9")) << log[2];
  const std::string data = recorder_.Texts(WN_PUSH_DATA).at(0);
  EXPECT_EQ(data.substr(0, 11), "POST /push ");
  EXPECT_EQ(data.substr(data.size() - body.size()), body);
  // Without a NUL the shown text is the whole request, so its length equals the logged byte count.
  EXPECT_EQ(log[2], "Received: " + std::to_string(data.size()) + " Bytes\r\nID: A1B2\tKey: k9");
  EXPECT_EQ(Sizes().back(), static_cast<int32_t>(data.size()));
}

// 43 header bytes plus a 50-byte body make 93. The JSON ID without a blank loses its first
// character, and the XML KEY inside a JSON string comes before the JSON key.
TEST_F(PushServerTest, JsonIdWithoutBlankAndBothKeyFormsFromAScriptedClient) {
  Start();
  const std::string push =
      "POST /push HTTP/1.1\r\nContent-Length: 50\r\n\r\n"
      "{\"ID\":\"A1B2\", \"key\": \"j7\", \"x\": \"<KEY>x5</KEY>\"}\r\n";
  EXPECT_EQ(Exchange(push), kAnswer);
  ASSERT_TRUE(WaitServed());
  EXPECT_EQ(PushLog().at(2), "Received: 93 Bytes\r\nID: 1B2\tKey: x5\tKey: j7");
  EXPECT_EQ(recorder_.Texts(WN_PUSH_DATA).at(0), push);
}

// Raw bytes: 48 for the head, then 10, 11 and 5 for the chunk lines, 74 in all. Decoded, the head
// plus "<ID>ab</ID>" is 59 bytes. The size note counts the raw form while the Received line and
// the data show the decoded one, whose joined chunks give back the ID split across them.
TEST_F(PushServerTest, ChunkedPushCountsRawAndShowsDecoded) {
  Start();
  const std::string head = "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string raw = head + "5\r\n<ID>a\r\n6\r\nb</ID>\r\n0\r\n\r\n";
  EXPECT_EQ(Exchange(raw), kAnswer);
  ASSERT_TRUE(WaitServed());
  EXPECT_EQ(Sizes().back(), 74);
  EXPECT_EQ(PushLog().at(2), "Received: 59 Bytes\r\nID: ab");
  EXPECT_EQ(recorder_.Texts(WN_PUSH_DATA).at(0), head + "<ID>ab</ID>");
}

// The empty "Expect:" header stops curl from asking for 100-continue, so the output holds only the
// final answer.
TEST_F(PushServerTest, ChunkedPushFromCurl) {
  Start();
  ScratchDir dir;
  const std::string body = "<root><ID>C7</ID>" + std::string(3000, 'z') + "</root>";
  ASSERT_TRUE(WriteWholeFile(dir.File("push.xml"), body));
  std::string output;
  ASSERT_EQ(RunToEnd({FindProgram("curl"), "-s", "-i", "--max-time", "25", "-H", "Transfer-Encoding: chunked",
                      "-H", "Expect:", "--data-binary", "@" + dir.File("push.xml"),
                      "http://127.0.0.1:" + PortText() + "/"},
                     &output),
            0);
  EXPECT_EQ(output, kAnswer);
  ASSERT_TRUE(WaitServed());
  const std::string data = recorder_.Texts(WN_PUSH_DATA).at(0);
  EXPECT_EQ(data.substr(data.size() - body.size()), body);
  EXPECT_GT(Sizes().back(), static_cast<int32_t>(data.size()));  // the raw form has the chunk lines too
  EXPECT_EQ(PushLog().at(2), "Received: " + std::to_string(data.size()) + " Bytes\r\nID: C7");
}

// With -i curl prints the interim answer as well, so the output is kContinue followed by kAnswer.
TEST_F(PushServerTest, ExpectContinueFromCurl) {
  Start();
  ScratchDir dir;
  const std::string body = std::string(2000, 'q') + "<ID>E1</ID>";
  ASSERT_TRUE(WriteWholeFile(dir.File("big.xml"), body));
  std::string output;
  ASSERT_EQ(RunToEnd({FindProgram("curl"), "-s", "-i", "--max-time", "25", "-H", "Expect: 100-continue",
                      "--data-binary", "@" + dir.File("big.xml"), "http://127.0.0.1:" + PortText() + "/"},
                     &output),
            0);
  EXPECT_EQ(output, kContinue + kAnswer);
  ASSERT_TRUE(WaitServed());
  const std::string data = recorder_.Texts(WN_PUSH_DATA).at(0);
  EXPECT_EQ(data.substr(data.size() - body.size()), body);
}

// The body is only sent once the interim answer is fully there, which shows that the receiver
// answers after the headers without waiting for the body.
TEST_F(PushServerTest, ContinueComesBeforeTheBodyIsSent) {
  Start();
  RawFd client = TcpConnectTo(port_);
  ASSERT_TRUE(SendAll(client.get(), "POST / HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 4\r\n\r\n"));
  ASSERT_TRUE(WaitForBytes(client.get(), static_cast<int>(kContinue.size())));
  ASSERT_TRUE(SendAll(client.get(), "abcd"));
  EXPECT_EQ(ReadFor(client.get(), 30s), kContinue + kAnswer);
}

// 79 request bytes and no ID, so the Received line has no id part.
TEST_F(PushServerTest, BrowserGetGetsTheNoticePage) {
  Start();
  const std::string get =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0\r\nAccept: text/html\r\n\r\n";
  EXPECT_EQ(Exchange(get), kNotice);
  ASSERT_TRUE(WaitServed());
  EXPECT_EQ(PushLog().at(2), "Received: 79 Bytes");
  EXPECT_EQ(recorder_.Texts(WN_PUSH_DATA).at(0), get);
  EXPECT_EQ(Sizes().back(), 79);

  std::string output;
  ASSERT_EQ(RunToEnd({FindProgram("curl"), "-s", "--max-time", "25", "http://127.0.0.1:" + PortText() + "/"},
                     &output),
            0);
  // Without -i curl prints only the body, which starts after the 89 header bytes of the notice
  // page.
  EXPECT_EQ(output, kNotice.substr(89));
}

TEST_F(PushServerTest, GetWithExpectGetsNoContinue) {
  Start();
  // "get " in the path: a notice page, and neither an interim answer nor a
  // wait for the body.
  EXPECT_EQ(Exchange("POST /forget HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 9\r\n\r\n"), kNotice);
}

// A client that connects and sends nothing is dropped after five seconds of silence without an
// answer, and no data note is posted.
TEST_F(PushServerTest, SilentClientGetsReadError110AfterFiveSeconds) {
  Start();
  const auto connected = Clock::now();
  RawFd client = TcpConnectTo(port_);
  ASSERT_TRUE(WaitServed());
  EXPECT_GE(Clock::now() - connected, 5000ms);
  ASSERT_TRUE(WaitListening(2));
  const std::vector<std::string> log = PushLog();
  // Listen, connection, read error, end and listen again: exactly five log lines.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2], "Read Error: 110");
  EXPECT_EQ(log[3].rfind("End... ", 0), 0u);
  EXPECT_EQ(log[4], "Listen at port " + PortText());
  EXPECT_EQ(recorder_.Count(WN_PUSH_DATA), 0);
  // An empty read means the receiver closed the connection without writing anything.
  EXPECT_EQ(ReadFor(client.get(), 5s), "");  // nothing was answered
}

TEST_F(PushServerTest, HalfCloseEndsTheRequest) {
  Start();
  RawFd client = TcpConnectTo(port_);
  // No length: only the peer's end of data tells that the request is whole.
  ASSERT_TRUE(SendAll(client.get(), "POST / HTTP/1.1\r\n\r\n<ID>h</ID>"));
  // The half close sends the end of data while the read side stays open for the answer.
  ASSERT_EQ(shutdown(client.get(), SHUT_WR), 0);
  EXPECT_EQ(ReadFor(client.get(), 30s), kAnswer);
  ASSERT_TRUE(WaitServed());
  // A 19-byte head plus "<ID>h</ID>" makes 29 bytes.
  EXPECT_EQ(PushLog().at(2), "Received: 29 Bytes\r\nID: h");
  EXPECT_EQ(Sizes().back(), 29);
}

// Without a length, silence ends a request: 2000 ms of it while fewer than
// 200 bytes have come, 200 ms from 200 bytes on. A loaded machine can only
// make the receiver answer later, so the long wait is held as a lower bound;
// the short one by what the receiver takes as the request: a client that has
// no answer 1800 ms after its last byte sends "more", which a receiver that
// still waits (as it would for 2000 ms) takes in. The test runs alone
// (RUN_SERIAL), so the receiver answers well within those 1800 ms.
TEST_F(PushServerTest, UnknownLengthEndsAfterSilence) {
  Start();
  struct Case {
    std::string request;
    bool short_wait;
  };
  const std::string head = "POST / HTTP/1.1\r\n\r\n";  // 19 bytes
  const Case cases[] = {
      {head + "short", false},
      {head + std::string(180, 'l'), false},  // 199 bytes
      {head + std::string(181, 'l'), true},   // 200 bytes
      {head + std::string(300, 'l'), true},
  };
  int served = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request.size());
    RawFd client = TcpConnectTo(port_);
    const auto sent = Clock::now();
    ASSERT_TRUE(SendAll(client.get(), c.request));
    // If no answer comes within 1800 ms, "more" is sent. A receiver that was still waiting would
    // take it into the request, and the comparison with the sent request would then fail.
    if (c.short_wait && !PollFor(client.get(), POLLIN, 1800ms)) SendAll(client.get(), "more");
    EXPECT_EQ(ReadFor(client.get(), 30s), kAnswer);
    EXPECT_GE(Clock::now() - sent, c.short_wait ? 200ms : 2000ms);
    // The served count is cumulative, as WaitServed counts every "End... " line so far.
    ASSERT_TRUE(WaitServed(++served));
    EXPECT_EQ(recorder_.Texts(WN_PUSH_DATA).back(), c.request);
    EXPECT_EQ(Sizes().back(), static_cast<int32_t>(c.request.size()));
  }
}

// A 17 MiB body exceeds the 16 MiB cap of 16777216 bytes. It is sent from a thread so the test can
// wait for the receiver while the send is still under way, and what the receiver took in is cut to
// exactly the cap.
TEST_F(PushServerTest, RequestOverThe16MiBCapIsCut) {
  Start();
  const std::size_t body_size = 17u * 1024 * 1024;
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body_size) + "\r\n\r\n";
  RawFd client = TcpConnectTo(port_);
  std::thread sender([&] { SendAll(client.get(), head + std::string(body_size, 'b')); });
  std::string answer;
  ASSERT_TRUE(WaitServed());
  sender.join();
  answer = ReadFor(client.get(), 10s);
  EXPECT_EQ(answer, kAnswer);
  const std::vector<std::string> log = PushLog();
  ASSERT_GE(log.size(), 5u);
  // The cut line comes before the Received line, which has no id part because the kept text holds
  // no ID.
  EXPECT_EQ(log[2], "Request cut at the size limit of 16777216 Bytes");
  EXPECT_EQ(log[3], "Received: 16777216 Bytes");
  EXPECT_EQ(Sizes().back(), 16777216);
  EXPECT_EQ(recorder_.Texts(WN_PUSH_DATA).at(0).size(), 16777216u);
}

TEST_F(PushServerTest, SlowClientIsCutAtTheConnectionLimit) {
  // The 1500 ms connection limit is shorter than the test's trickle, so the time limit, not
  // silence or length, ends the request.
  Start({.MaxRequestBytes = 16u * 1024 * 1024, .MaxConnectionMs = 1500});
  RawFd client = TcpConnectTo(port_);
  const auto connected = Clock::now();
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: 1000\r\n\r\n";
  ASSERT_TRUE(SendAll(client.get(), head));
  // One byte every 50 ms: never silent long enough to end the request.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop && SendAll(client.get(), "x")) std::this_thread::sleep_for(50ms);
  });
  ASSERT_TRUE(WaitServed());
  stop = true;
  trickle.join();
  EXPECT_GE(Clock::now() - connected, 1500ms);
  const std::vector<std::string> log = PushLog();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[2], "Connection cut at the time limit of 1500 ms");
  const std::string data = recorder_.Texts(WN_PUSH_DATA).at(0);
  EXPECT_EQ(log[3], "Received: " + std::to_string(data.size()) + " Bytes");
  // Some of the trickled bytes arrived after the head before the cut.
  EXPECT_GT(data.size(), head.size());
  EXPECT_EQ(Sizes().back(), static_cast<int32_t>(data.size()));
}

TEST_F(PushServerTest, NulBytesCountButCutTheShownText) {
  Start();
  // 38 header bytes plus a 7-byte body with NULs make 45; the size and the Received line count all
  // 45, while the shown data stops at the first NUL, after "ab".
  const std::string request = std::string("POST / HTTP/1.1\r\nContent-Length: 7\r\n\r\nab\0cd\0e", 45);
  EXPECT_EQ(Exchange(request), kAnswer);
  ASSERT_TRUE(WaitServed());
  EXPECT_EQ(Sizes().back(), 45);
  EXPECT_EQ(PushLog().at(2), "Received: 45 Bytes");
  EXPECT_EQ(recorder_.Texts(WN_PUSH_DATA).at(0), "POST / HTTP/1.1\r\nContent-Length: 7\r\n\r\nab");
}

TEST_F(PushServerTest, StopWhileIdleThenStartAgainAtOnce) {
  DebugLogSetting debug(true);
  Start();
  // A served connection leaves the port with a closed connection on it, which the restart below
  // must not be stopped by.
  EXPECT_EQ(Exchange(kXmlPush), kAnswer);  // leaves a closed connection behind on the port
  ASSERT_TRUE(WaitServed());
  Stop();
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Texts(WN_LOG).back() == "HTTP thread stoped"; }));
  const std::vector<int> codes = recorder_.Codes();
  EXPECT_EQ(codes[codes.size() - 2], WN_HTTP_SERVER_ENDED);

  recorder_.Clear();
  Start();
  // After Clear the only status note is the start line; a failed listen would add a second one.
  EXPECT_EQ(recorder_.Count(WN_STATUS), 1);  // no failed listen
  EXPECT_EQ(Exchange(kJsonPush), kAnswer);
}

// A start while the receiver runs posts no second start status and no second listening note.
TEST_F(PushServerTest, SecondStartWhileRunningDoesNothing) {
  Start();
  EXPECT_TRUE(HttpServerRunning());
  StartHttpServer();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(recorder_.Count(WN_STATUS), 1);
  EXPECT_EQ(recorder_.Count(WN_HTTP_SERVER_LISTENING), 1);
  Stop();
  EXPECT_FALSE(HttpServerRunning());
}

TEST_F(PushServerTest, StopWhileReadingStillAnswersWhatCame) {
  Start();
  RawFd client = TcpConnectTo(port_);
  ASSERT_TRUE(SendAll(client.get(), "POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n<ID>s</ID>"));
  // Never silent long enough to end the request by itself.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop && SendAll(client.get(), "x")) std::this_thread::sleep_for(20ms);
  });
  // Waits for the third size note, so the receiver is in the middle of reading when it is told to
  // stop.
  ASSERT_TRUE(recorder_.WaitFor(WN_PUSH_SIZE, 60s, 3));  // in the read passes now
  StopHttpServer();
  ASSERT_TRUE(recorder_.WaitFor(WN_HTTP_SERVER_ENDED));
  stop = true;
  trickle.join();
  EXPECT_EQ(ReadFor(client.get(), 30s), kAnswer);
  const std::string data = recorder_.Texts(WN_PUSH_DATA).at(0);
  // 43 header bytes plus "<ID>s</ID>" are the first 53 bytes that came before the stop; the answer
  // still goes out, and what came is posted.
  EXPECT_EQ(data.substr(0, 53), "POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n<ID>s</ID>");
  EXPECT_EQ(PushLog().at(2), "Received: " + std::to_string(data.size()) + " Bytes\r\nID: s");
  EXPECT_EQ(Sizes().back(), static_cast<int32_t>(data.size()));
}

TEST_F(PushServerTest, StopDuringTheFirstReceiveEndsItWithReadError125) {
  Start();
  RawFd client = TcpConnectTo(port_);
  // Two log lines mean the listen line and the "Connection from" line, so the receiver is in its
  // first receive.
  ASSERT_TRUE(WaitUntil([&] { return PushLog().size() >= 2; }));  // "Connection from: "
  StopHttpServer();
  ASSERT_TRUE(recorder_.WaitFor(WN_HTTP_SERVER_ENDED));
  const std::vector<std::string> log = PushLog();
  // Listen, connection, read error and end, with no listening again after a stop.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], "Read Error: 125");
  EXPECT_EQ(log[3].rfind("End... ", 0), 0u);
}

TEST_F(PushServerTest, PortInUseEndsTheRun) {
  // The port is taken by a listening socket first, so the receiver's listen fails and its run
  // ends.
  RawFd taken(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in any = LoopbackAddress(port_, "127.0.0.1");
  ASSERT_EQ(bind(taken.get(), reinterpret_cast<const sockaddr *>(&any), sizeof any), 0);
  ASSERT_EQ(listen(taken.get(), 4), 0);
  HttpServerPort = port_;
  StartHttpServer();
  ASSERT_TRUE(recorder_.WaitFor(WN_HTTP_SERVER_ENDED));
  const std::string line = "HTTP Listen failed with error code: 98 : Address already in use";
  // The failure goes once to WN_LOG and after the start line to WN_STATUS, and it is not reported
  // as a missing permission.
  EXPECT_EQ(recorder_.Texts(WN_LOG), std::vector<std::string>{line});
  EXPECT_EQ(recorder_.Texts(WN_STATUS), (std::vector<std::string>{"HTTP Server Start.", line}));
  EXPECT_EQ(recorder_.Count(WN_HTTP_SERVER_LISTENING), 0);
  EXPECT_EQ(recorder_.Count(WN_PORT_NO_PERMISSION), 0);
}

TEST_F(PushServerTest, OutOfDescriptorsOnlyDelaysTheConnection) {
  DebugLogSetting debug(true);
  Start();
  // The client socket is made before the limit is lowered, because under the lowered limit the
  // test could not make it either.
  RawFd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(client.valid());
  // The lowest free descriptor number becomes the limit: the receiver's
  // next accept fails for want of a descriptor.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  // dup(0) returns the lowest free descriptor number, which is closed again at once and becomes
  // the soft limit, so the receiver's next accept has no descriptor to use.
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit tight = old_limit;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const sockaddr_in address = LoopbackAddress(port_);
  // connect still succeeds, because the kernel completes the connection in the listen backlog
  // before accept is called.
  const bool connected =
      connect(client.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
  const bool deferred = WaitUntil([&] {
    for (const std::string &line : recorder_.Texts(WN_LOG))
      if (line == "HTTP accept failed, error code: 24") return true;
    return false;
  });
  // Once the limit is restored, the receiver accepts the waiting connection and serves it: a
  // failed accept only delays the client and does not end the run.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(deferred);
  ASSERT_TRUE(SendAll(client.get(), kXmlPush));
  EXPECT_EQ(ReadFor(client.get(), 30s), kAnswer);
  EXPECT_TRUE(HttpServerRunning());
  EXPECT_EQ(recorder_.Count(WN_HTTP_SERVER_ENDED), 0);
}

// Port 80 as an ordinary user, in a network namespace of the test's own.
TEST(PushServerPrivilegeTest, Port80AsOrdinaryUserGivesError13) {
  // The child prints "code<TAB>text"; the last two notes carry no text, so their lines end with
  // the tab.
  const std::string line = "HTTP Listen failed with error code: 13 : Permission denied";
  EXPECT_EQ(RunReceiverAsOrdinaryUser({"http", "80"}),
            (std::vector<std::string>{"1050\tHTTP Server Start.", "1025\t" + line, "1050\t" + line, "1013\t",
                                      "20\t"}));
}

}  // namespace
