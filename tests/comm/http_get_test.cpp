#include "comm/http_get.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/chunked.h"
#include "comm/notify.h"
#include "comm/settings.h"
#include "comm/socket.h"
#include "comm/worker.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "support/notify_recorder.h"
#include "support/scoped_setting.h"
#include "support/worker_registry.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kPython = "/usr/bin/python3";
const std::string kFixtureScript = TEST_SOURCE_DIR "/peers/http_fixture.py";
// What every answer of the fixture script starts with.
const std::string kHead = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
const std::string kRequest = "GET /status.xml?a=admin:kestu HTTP/1.1\r\nX-Probe: a b\r\n\r\n";

class DebugLogSetting {
 public:
  explicit DebugLogSetting(bool on) { DebugLog = on; }
  ~DebugLogSetting() { DebugLog = false; }
};

// One run of tests/peers/http_fixture.py in the given mode, on its own port.
class HttpPeer {
 public:
  explicit HttpPeer(const std::vector<std::string> &mode) : process_(Argv(mode)) {
    if (std::optional<std::string> line = process_.ReadLine(30s)) port_ = *line;
  }
  bool Ready() const { return !port_.empty(); }
  const std::string &Port() const { return port_; }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string> &mode) {
    std::vector<std::string> argv = {kPython, "-u", kFixtureScript};
    argv.insert(argv.end(), mode.begin(), mode.end());
    return argv;
  }
  ChildProcess process_;
  std::string port_;
};

// Workers post their closing debug line after the end code; waiting until
// none is left makes that line part of what the test sees.
void WaitUntilNoWorkerRuns() { ASSERT_TRUE(WaitForWorkersToLeave()); }

// Runs one request to its end. Returns the time from the start to the end
// code's arrival, which the worker's own run cannot have exceeded.
std::chrono::milliseconds RunRequest(NotifyRecorder &recorder, const std::string &host,
                                     const std::string &port, const std::string &request) {
  const auto start = Clock::now();
  StartHttpGet(host, port, request);
  // Only a guard against a hang: each run here ends well within it.
  EXPECT_TRUE(recorder.WaitFor(WN_HTTP_GET_ENDED, 60s));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  WaitUntilNoWorkerRuns();
  return elapsed;
}

// The notes as "code" or "code payload" lines, which read well in a diff.
std::vector<std::string> Lines(const NotifyRecorder &recorder) {
  std::vector<std::string> lines;
  for (const RecordedNote &note : recorder.Notes()) {
    std::string line = std::to_string(note.code);
    if (note.HasText()) line += " " + note.Text();
    if (note.HasNumber()) line += " " + std::to_string(note.Number());
    lines.push_back(line);
  }
  return lines;
}

std::string Note(int code, const std::string &payload = "") {
  return payload.empty() ? std::to_string(code) : std::to_string(code) + " " + payload;
}
std::string SizeNote(std::size_t size) { return Note(WN_HTTP_ANSWER_SIZE, std::to_string(size)); }

// ------------------------------------------------ whole runs, one per peer

struct RunCase {
  const char *name;
  // A mode of the fixture script, or "refused" (a port nobody listens on),
  // or "badhost" (a host text that is no address).
  const char *peer;
  // Answers in one piece and closes: past 200 ms from the start, the loop
  // posts the same answer just before the final post.
  bool one_piece;
  // The notes of a run with the debug log on; "PORT" stands for the port.
  // A run with it off posts the same without the WN_LOG lines.
  std::vector<std::string> with_debug;
  // A wait the run must sit out: it ends no sooner.
  std::chrono::milliseconds at_least{0};
};

void PrintTo(const RunCase &c, std::ostream *out) { *out << c.name; }

std::vector<std::string> ExpectedLines(const RunCase &c, const std::string &port, bool debug) {
  std::vector<std::string> lines;
  for (std::string line : c.with_debug) {
    if (const std::size_t at = line.find("PORT"); at != std::string::npos) line.replace(at, 4, port);
    if (debug || line.rfind(Note(WN_LOG) + " ", 0) != 0) lines.push_back(line);
  }
  return lines;
}

const std::string kLogFrom = Note(WN_LOG, "Get from: 127.0.0.1 PORT");
const std::string kLogSent = Note(WN_LOG, "Get Send status: 0");
const std::string kLogEnd = Note(WN_LOG, "Get End");
const std::string kLogStopped = Note(WN_LOG, "Get thread stoped");
const std::string kStarted = Note(WN_HTTP_GET_STARTED);
const std::string kEnded = Note(WN_HTTP_GET_ENDED);

const RunCase kRunCases[] = {
    // Answers in one piece and closes: one size, and (within 200 ms of the
    // start) one answer. The request arrives unchanged: the peer echoes it.
    {"OnePieceAnswer",
     "echo",
     true,
     {kStarted, kLogFrom, kLogSent, SizeNote(kHead.size() + kRequest.size()),
      Note(WN_HTTP_ANSWER, kHead + kRequest), kLogEnd, kEnded, kLogStopped}},
    // The size counts every byte; the text stops at the NUL.
    {"AnswerWithNul",
     "nul",
     true,
     {kStarted, kLogFrom, kLogSent, SizeNote(kHead.size() + 12), Note(WN_HTTP_ANSWER, kHead + "before"),
      kLogEnd, kEnded, kLogStopped}},
    // The answer ends 500 ms after its last byte; the deadline has passed
    // by then, so the same text comes from the loop and again at the end.
    {"AnswerOnOpenConnection",
     "keepopen",
     false,
     {kStarted, kLogFrom, kLogSent, SizeNote(kHead.size() + 9), Note(WN_HTTP_ANSWER, kHead + "kept open"),
      Note(WN_HTTP_ANSWER, kHead + "kept open"), kLogEnd, kEnded, kLogStopped}},
    // A close before the first byte is not a time-out, so it is logged.
    {"CloseWithoutAnswer",
     "hangup",
     false,
     {kStarted, kLogFrom, kLogSent, Note(WN_LOG, "Recv error: 104Connection reset by peer"), kLogEnd, kEnded,
      kLogStopped}},
    // Accepts and never answers: nothing between start and end after the
    // 50 ms pause and the first wait of 5000 ms, and the time-out is not logged.
    {"SilentPeer", "silent", false, {kStarted, kLogFrom, kLogSent, kLogEnd, kEnded, kLogStopped}, 5050ms},
    {"RefusedPort",
     "refused",
     false,
     {kStarted, kLogFrom, Note(WN_LOG, "Get connect failed with error code 111 : Connection refused"),
      Note(WN_HTTP_ERROR, "Get connect failed with error code 111 : Connection refused"), kLogEnd, kEnded,
      kLogStopped}},
    // Not an address and not a name: refused without asking the resolver.
    {"HostThatCannotResolve",
     "badhost",
     false,
     {kStarted, Note(WN_LOG, "Get from: 300.1.1.1 PORT"),
      Note(WN_LOG, "Get connect failed with error code 11001 : Host not found"),
      Note(WN_HTTP_ERROR, "Get connect failed with error code 11001 : Host not found"), kLogEnd, kEnded,
      kLogStopped}},
};

class HttpGetRunTest : public ::testing::TestWithParam<std::tuple<RunCase, bool>> {};

TEST_P(HttpGetRunTest, PostsWhatThePeerCausesInOrder) {
  const auto &[c, debug] = GetParam();
  const std::string mode = c.peer;
  std::optional<HttpPeer> peer;
  RawFd closed_port;  // bound but not listening: a connect is refused
  std::string host = "127.0.0.1";
  std::string port;
  if (mode == "refused") {
    uint16_t number = 0;
    closed_port = BoundSocket(SOCK_STREAM, &number);
    port = std::to_string(number);
  } else if (mode == "badhost") {
    host = "300.1.1.1";
    port = "80";
  } else {
    peer.emplace(std::vector<std::string>{mode});
    ASSERT_TRUE(peer->Ready()) << "the fixture script did not start";
    port = peer->Port();
  }

  DebugLogSetting debug_log(debug);
  NotifyRecorder recorder;
  const auto elapsed = RunRequest(recorder, host, port, kRequest);

  std::vector<std::string> lines = Lines(recorder);
  if (c.one_piece && elapsed >= 200ms) {
    // The run may have passed the first refresh: then the loop's answer
    // comes right before the same final one.
    const auto twice = std::adjacent_find(lines.begin(), lines.end(), [](const auto &a, const auto &b) {
      return a == b && a.rfind(Note(WN_HTTP_ANSWER) + " ", 0) == 0;
    });
    if (twice != lines.end()) lines.erase(twice);
  }
  EXPECT_EQ(lines, ExpectedLines(c, port, debug));
  EXPECT_GE(elapsed, c.at_least);
}

INSTANTIATE_TEST_SUITE_P(Peers, HttpGetRunTest,
                         ::testing::Combine(::testing::ValuesIn(kRunCases), ::testing::Bool()),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_DebugLog" : "");
                         });

// ------------------------------------------------ a streamed answer

// The stream tests lengthen the silence that ends an answer to a minute: a
// loaded machine may hold the peer longer than the 500 ms between its lines,
// and only the peer's close may end these answers.
constexpr int32_t kLongGapMs = 60000;

TEST(HttpGetTest, StreamedAnswerPostsEverySizeAndTheWholeTextAtMostEvery500ms) {
  // 15 lines 100 ms apart, then the close.
  ScopedSetting gap(HttpNextPieceWaitMs, kLongGapMs);
  constexpr int kLines = 15;
  HttpPeer peer({"stream", std::to_string(kLines), "100"});
  ASSERT_TRUE(peer.Ready());
  std::string full = kHead;
  for (int i = 0; i < kLines; ++i) full += "line " + std::to_string(i) + "\r\n";

  NotifyRecorder recorder;
  const auto elapsed = RunRequest(recorder, "127.0.0.1", peer.Port(), kRequest);
  const std::vector<RecordedNote> notes = recorder.Notes();
  ASSERT_GE(notes.size(), 4u);
  EXPECT_EQ(notes.front().code, WN_HTTP_GET_STARTED);
  EXPECT_EQ(notes.back().code, WN_HTTP_GET_ENDED);
  const RecordedNote &last_answer = notes[notes.size() - 2];
  EXPECT_EQ(last_answer.code, WN_HTTP_ANSWER);
  EXPECT_EQ(last_answer.Text(), full);

  std::vector<int32_t> sizes;
  int loop_answers = 0;
  for (std::size_t i = 1; i + 2 < notes.size(); ++i) {
    const RecordedNote &note = notes[i];
    SCOPED_TRACE("note " + std::to_string(i));
    if (note.code == WN_HTTP_ANSWER_SIZE) {
      sizes.push_back(note.Number());
    } else {
      ASSERT_EQ(note.code, WN_HTTP_ANSWER);
      // A loop's answer follows the size of the very same text.
      ASSERT_EQ(notes[i - 1].code, WN_HTTP_ANSWER_SIZE);
      EXPECT_EQ(note.Text(), full.substr(0, static_cast<std::size_t>(notes[i - 1].Number())));
      ++loop_answers;
    }
  }
  // One size per receive: each good one adds bytes, and the failing one (the
  // peer's close) repeats the last size.
  ASSERT_GE(sizes.size(), 3u);
  for (std::size_t i = 1; i + 1 < sizes.size(); ++i) EXPECT_LT(sizes[i - 1], sizes[i]);
  EXPECT_EQ(sizes[sizes.size() - 2], sizes.back());
  EXPECT_EQ(static_cast<std::size_t>(sizes.back()), full.size());
  // The stream outlasts the first 200 ms, so the loop showed it at least
  // once; after that at most every 500 ms of the run.
  EXPECT_GE(loop_answers, 1);
  EXPECT_LE(loop_answers, 1 + elapsed.count() / 500);
  EXPECT_LT(static_cast<std::size_t>(loop_answers), sizes.size());
}

// The growing answer is not copied for every refresh: each WN_HTTP_ANSWER of
// one request names the first bytes of one shared answer.
TEST(HttpGetTest, EveryAnswerOfARequestSharesOneGrowingAnswer) {
  ScopedSetting gap(HttpNextPieceWaitMs, kLongGapMs);
  HttpPeer peer({"stream", "15", "100"});
  ASSERT_TRUE(peer.Ready());
  NotifyRecorder recorder;
  StartHttpGet("127.0.0.1", peer.Port(), kRequest);
  // The answers posted so far are read while the worker still appends to
  // the same buffer.
  while (recorder.Count(WN_HTTP_GET_ENDED) == 0) {
    for (const RecordedNote &note : recorder.Notes()) {
      if (note.code == WN_HTTP_ANSWER) {
        EXPECT_EQ(note.Text().substr(0, kHead.size()), kHead);
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  WaitUntilNoWorkerRuns();
  std::vector<AnswerText> answers;
  for (const RecordedNote &note : recorder.Notes()) {
    if (note.code != WN_HTTP_ANSWER) continue;
    ASSERT_TRUE(std::holds_alternative<AnswerText>(note.payload));
    answers.push_back(std::get<AnswerText>(note.payload));
  }
  ASSERT_GE(answers.size(), 2u);
  for (std::size_t i = 1; i < answers.size(); ++i) {
    EXPECT_TRUE(answers[i].SameAnswer(answers[0]));
    EXPECT_GE(answers[i].size(), answers[i - 1].size());
  }
  EXPECT_EQ(answers.back().View().substr(0, kHead.size() + 8), kHead + "line 0\r\n");
}

TEST(HttpGetTest, RequestsStartedTogetherRunSideBySide) {
  HttpPeer peer({"echo"});
  ASSERT_TRUE(peer.Ready());
  NotifyRecorder recorder;
  const std::string first = "GET /first HTTP/1.1\r\n\r\n";
  const std::string second = "GET /second HTTP/1.1\r\n\r\n";
  StartHttpGet("127.0.0.1", peer.Port(), first);
  StartHttpGet("127.0.0.1", peer.Port(), second);
  ASSERT_TRUE(recorder.WaitFor(WN_HTTP_GET_ENDED, 60s, 2));
  WaitUntilNoWorkerRuns();
  EXPECT_EQ(recorder.Count(WN_HTTP_GET_STARTED), 2);
  std::vector<std::string> answers = recorder.Texts(WN_HTTP_ANSWER);
  EXPECT_NE(std::find(answers.begin(), answers.end(), kHead + first), answers.end());
  EXPECT_NE(std::find(answers.begin(), answers.end(), kHead + second), answers.end());
}

// ------------------------------------------------ bounds

TEST(HttpGetTest, ConnectThatHangsFailsAfterTheLimit) {
  // A listener whose accept queue is full drops further SYNs, so a connect
  // hangs. The system itself gives up only after about two minutes, well
  // past RunRequest's guard, so this fails unless the worker has a limit.
  uint16_t port = 0;
  RawFd listener = TcpListener(&port, 0);
  RawFd queued = TcpConnectTo(port);  // fills the queue of a backlog-0 listener
  NotifyRecorder recorder;
  RunRequest(recorder, "127.0.0.1", std::to_string(port), kRequest);
  const std::string line = "Get connect failed with error code 110 : Connection timed out";
  EXPECT_EQ(Lines(recorder), (std::vector<std::string>{kStarted, Note(WN_HTTP_ERROR, line), kEnded}));
}

// A module that trickles a byte now and then never leaves the next-piece
// wait (a minute here, longer than any pause a loaded machine gives the
// peer); only the request's own bound ends it, as if the module had stopped,
// and the log says why.
TEST(HttpGetTest, ATricklingAnswerEndsAtTheRequestBound) {
  struct RestoreLimit {
    ~RestoreLimit() { HttpRequestLimitMs = kHttpRequestLimitMs; }
  } restore;
  EXPECT_EQ(kHttpRequestLimitMs, 300000);
  EXPECT_EQ(kHttpNextPieceWaitMs, 500);
  HttpRequestLimitMs = 2000;
  ScopedSetting gap(HttpNextPieceWaitMs, kLongGapMs);
  ScriptedTcpPeer peer([](RawFd &connection, const std::atomic<bool> &done) {
    ReadFor(connection.get(), 100ms);
    // Closed after 30 s, so that a request without the bound ends too.
    const auto give_up = Clock::now() + 30s;
    while (!done && Clock::now() < give_up && SendAll(connection.get(), "x"))
      std::this_thread::sleep_for(100ms);
  });
  NotifyRecorder recorder;
  const auto elapsed = RunRequest(recorder, "127.0.0.1", peer.PortText(), kRequest);
  EXPECT_GE(elapsed, 2000ms);
  EXPECT_EQ(recorder.Texts(WN_LOG),
            (std::vector<std::string>{
                "Get stopped 2 s after its connect; the answer so far is taken as complete"}));
  const std::vector<std::string> answers = recorder.Texts(WN_HTTP_ANSWER);
  ASSERT_FALSE(answers.empty());
  EXPECT_GE(answers.back().size(), 3u);
  EXPECT_EQ(answers.back(), std::string(answers.back().size(), 'x'));
  EXPECT_EQ(recorder.Count(WN_HTTP_ERROR), 0);
}

// The bound is taken when the request starts: changing it later does not
// touch a request already running.
TEST(HttpGetTest, AnAnswerThatEndsInTimeHasNoBoundLine) {
  struct RestoreLimit {
    ~RestoreLimit() { HttpRequestLimitMs = kHttpRequestLimitMs; }
  } restore;
  HttpRequestLimitMs = 3000;
  ScriptedTcpPeer peer([](RawFd &connection, const std::atomic<bool> &) {
    ReadFor(connection.get(), 100ms);
    SendAll(connection.get(), "abc");
    connection.Close();
  });
  NotifyRecorder recorder;
  StartHttpGet("127.0.0.1", peer.PortText(), kRequest);
  HttpRequestLimitMs = 1;
  EXPECT_TRUE(recorder.WaitFor(WN_HTTP_GET_ENDED, 60s));
  WaitUntilNoWorkerRuns();
  EXPECT_EQ(recorder.Count(WN_LOG), 0);
  EXPECT_EQ(recorder.Texts(WN_HTTP_ANSWER).back(), "abc");
}

// Keeps sizes only: the capped answer is posted whole several times.
class SizeRecorder : public NotifyTarget {
 public:
  struct Entry {
    int code;
    int64_t number;
    std::size_t text_size;
    std::string text_start;
  };
  SizeRecorder() { SetFormHandle(this); }
  ~SizeRecorder() override { SetFormHandle(nullptr); }
  void Post(int code, NotifyPayload payload) override {
    const std::string_view text = PayloadView(payload);
    std::lock_guard lock(mutex_);
    entries_.push_back({code, PayloadNumber(payload), text.size(), std::string(text.substr(0, 64))});
  }
  std::vector<Entry> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

TEST(HttpGetTest, AnswerIsCutAt64MiBWithALogLine) {
  // The peer would send 4 MiB more than the cap, as fast as it can.
  HttpPeer peer({"flood", std::to_string(kHttpAnswerMaxBytes + 4 * 1024 * 1024)});
  ASSERT_TRUE(peer.Ready());
  SizeRecorder recorder;
  StartHttpGet("127.0.0.1", peer.Port(), kRequest);
  // Guard against a hang only.
  ASSERT_TRUE(WaitForWorkersToLeave(120s));

  const std::vector<SizeRecorder::Entry> entries = recorder.Entries();
  ASSERT_GE(entries.size(), 5u);
  EXPECT_EQ(entries.front().code, WN_HTTP_GET_STARTED);
  EXPECT_EQ(entries.back().code, WN_HTTP_GET_ENDED);
  const auto &final_answer = entries[entries.size() - 2];
  EXPECT_EQ(final_answer.code, WN_HTTP_ANSWER);
  EXPECT_EQ(final_answer.text_size, kHttpAnswerMaxBytes);
  EXPECT_EQ(final_answer.text_start.substr(0, kHead.size() + 9), kHead + "00000000;");
  const auto &cut_line = entries[entries.size() - 3];
  EXPECT_EQ(cut_line.code, WN_LOG);  // posted whether or not the debug log is on
  EXPECT_EQ(cut_line.text_start, "Get answer cut at 67108864 bytes");

  // However fast the peer sends, one receive adds at most one socket-layer
  // piece, so the window hears of the size all along.
  int64_t last_size = 0;
  for (const auto &entry : entries) {
    if (entry.code != WN_HTTP_ANSWER_SIZE) continue;
    EXPECT_GE(entry.number, last_size);
    EXPECT_LE(entry.number - last_size, static_cast<int64_t>(2 * kMaxRecvPiece));  // the first post has two
    EXPECT_LE(entry.number, static_cast<int64_t>(kHttpAnswerMaxBytes));
    last_size = entry.number;
  }
  EXPECT_EQ(last_size, static_cast<int64_t>(kHttpAnswerMaxBytes));
}

// ------------------------------------------------ a real server

TEST(HttpGetTest, ChunkedAnswerFromNginxDecodesToTheFile) {
  const std::string nginx = "/usr/sbin/nginx";
  if (access(nginx.c_str(), X_OK) != 0) GTEST_SKIP() << "nginx is not installed";
  ScratchDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const uint16_t port = FreeLoopbackPort();
  ASSERT_NE(port, 0);

  // 120 kB of text: nginx sends it in several chunks.
  std::string page;
  for (int i = 0; page.size() < 120000; ++i)
    page += "<p>row " + std::to_string(i) + " of the status page</p>\n";
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("www")));
  ASSERT_TRUE(WriteWholeFile(dir.File("www/page.html"), page));
  const std::string d = dir.Path();
  // SSI output has no length known in advance, so nginx answers an HTTP/1.1
  // request with the chunked transfer coding.
  const std::string config =
      "master_process off;\n"
      "error_log " +
      d +
      "/error.log;\n"
      "pid " +
      d +
      "/nginx.pid;\n"
      "events { worker_connections 16; }\n"
      "http {\n"
      "  access_log off;\n"
      "  client_body_temp_path " +
      d +
      "/body;\n"
      "  proxy_temp_path " +
      d +
      "/proxy;\n"
      "  fastcgi_temp_path " +
      d +
      "/fastcgi;\n"
      "  uwsgi_temp_path " +
      d +
      "/uwsgi;\n"
      "  scgi_temp_path " +
      d +
      "/scgi;\n"
      "  default_type text/html;\n"
      "  server {\n"
      "    listen 127.0.0.1:" +
      std::to_string(port) +
      ";\n"
      "    root " +
      d +
      "/www;\n"
      "    ssi on;\n"
      "  }\n"
      "}\n";
  ASSERT_TRUE(WriteWholeFile(dir.File("nginx.conf"), config));
  ChildProcess server({nginx, "-c", dir.File("nginx.conf"), "-p", d, "-g", "daemon off;"});
  ASSERT_TRUE(server.Started());
  ASSERT_TRUE(WaitUntilListening(port, 20s, &server)) << "nginx did not start; see " << d << "/error.log";

  NotifyRecorder recorder;
  RunRequest(recorder, "127.0.0.1", std::to_string(port),
             "GET /page.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const std::vector<std::string> answers = recorder.Texts(WN_HTTP_ANSWER);
  ASSERT_FALSE(answers.empty());
  const std::string &answer = answers.back();
  const std::size_t body = answer.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_NE(answer.substr(0, body).find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_NE(answer.substr(body + 4), page);  // still coded as it came

  const std::string decoded = DecodeChunked(answer);
  EXPECT_EQ(decoded.substr(0, body + 4), answer.substr(0, body + 4));
  EXPECT_EQ(decoded.substr(body + 4), page);
}

}  // namespace
