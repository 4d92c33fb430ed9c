#include "comm/push_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "comm/chunked.h"
#include "comm/clock.h"
#include "comm/debug_line.h"
#include "comm/notify.h"
#include "comm/settings.h"
#include "comm/socket.h"
#include "format/format.h"

using namespace std::string_view_literals;

const std::string_view kPushAnswer = "HTTP/1.1 200 OK\r\nserver: Quon HTTP Server\r\n\r\n"sv;

const std::string_view kNoticePage =
    "HTTP/1.1 200 OK\r\nServer: Quon HTTP Server\r\nContent-type: text/html\r\nConnection: close\r\n\r\n"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
    "<html><head><meta content=\"text/html; charset=ISO-8859-1\" http-equiv=\"content-type\">"
    "<title>Notice</title>"
    "<style type=\"text/css\">.vystredene {position:fixed;top:45%;left:30%;width:40%;"
    "font-family:sans-serif;font-size:14pt;color:#412a7c;line-height:1.5em;text-align: center;}"
    "body {background-color:#e0e0e0;}</style>"
    "</head><body><div class=\"vystredene\">I am not here for your GET!<br>You have to POST data to me!"
    "<br></div></body></html>\r\n\r\n"sv;

const std::string_view kContinueAnswer = "HTTP/1.1 100 Continue\r\n\r\n"sv;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFirstPieceWaitMs = 5000;
// Silence that ends a request of unknown length: long while it is still
// shorter than kShortRequest bytes, short afterwards.
constexpr int kShortSilenceMs = 2000;
constexpr int kLongSilenceMs = 200;
constexpr std::size_t kShortRequest = 200;
// "GET " counts when it starts at one of the first this many bytes.
constexpr std::size_t kGetWindow = 199;
constexpr int kIdleWaitMs = 100;
// How long a peer that is still sending when its request was cut gets to
// stop before the connection is closed; closing with its bytes unread would
// reset the connection and could lose our answer on its side.
constexpr int kDrainMs = 1000;

void Debug(const std::string &line) {
  if (DebugLog) PostTextToForm(line, WN_LOG);
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  return upper;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// 1-based position of the first Marker in Text, 0 when absent.
std::size_t Pos(std::string_view Marker, std::string_view Text) {
  const std::size_t at = Text.find(Marker);
  return at == std::string_view::npos ? 0 : at + 1;
}

// Count bytes of Text from 1-based Index, clamped the Pascal way: an index
// below 1 starts at the first byte, and a count of 0 or less gives nothing.
std::string_view Copy(std::string_view Text, long long Index, long long Count) {
  const long long size = static_cast<long long>(Text.size());
  const long long start = Index < 1 ? 0 : std::min(Index - 1, size);
  if (Count <= 0) return {};
  return Text.substr(static_cast<std::size_t>(start),
                     static_cast<std::size_t>(std::min(Count, size - start)));
}

// The value of a JSON member whose marker starts at 1-based P: from P + Skip
// up to the first '"' followed by ',' at or after P; empty when there is none.
std::string JsonValue(const std::string &Request, std::size_t P, std::size_t Skip) {
  const std::size_t end = Request.find("\",", P - 1);
  if (end == std::string::npos) return {};
  const long long start = static_cast<long long>(P + Skip);
  return BlankUnicodeLineBreaks(
      StripControlChars(Copy(Request, start, static_cast<long long>(end + 1) - start)));
}

std::string XmlValue(const std::string &Request, const std::string &Upper, std::string_view Open,
                     std::string_view Close) {
  const long long p = static_cast<long long>(Pos(Open, Upper));
  const long long q = static_cast<long long>(Pos(Close, Upper));
  const long long open = static_cast<long long>(Open.size());
  return BlankUnicodeLineBreaks(StripControlChars(Copy(Request, p + open, q - p - open)));
}

// The header block of Request, without the request line, and where its body
// starts; false while the block has not ended.
bool HeaderBlock(std::string_view Request, std::string_view *Fields, std::size_t *BodyStart) {
  const std::size_t end = Request.find("\r\n\r\n");
  if (end == std::string_view::npos) return false;
  const std::size_t first_line_end = Request.find("\r\n");
  *Fields = Request.substr(first_line_end + 2, end + 2 - (first_line_end + 2));
  *BodyStart = end + 4;
  return true;
}

// Calls Visit(name, value) for each "name: value" line of Fields.
template <typename Visitor>
void ForEachField(std::string_view Fields, Visitor Visit) {
  while (!Fields.empty()) {
    const std::size_t end = Fields.find("\r\n");
    const std::string_view line = Fields.substr(0, end);
    Fields.remove_prefix(end == std::string_view::npos ? Fields.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) Visit(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
}

enum class BodyKind { kUnknown, kLength, kChunked };

BodyKind BodyOf(std::string_view Fields, uint64_t *Length) {
  bool has_length = false, length_ok = true, has_coding = false, chunked = false;
  ForEachField(Fields, [&](std::string_view name, std::string_view value) {
    if (EqualNoCase(name, "Transfer-Encoding")) {
      has_coding = true;
      chunked = chunked || UpperCase(value).find("CHUNKED") != std::string::npos;
    } else if (EqualNoCase(name, "Content-Length")) {
      uint64_t number = 0;
      bool digits = !value.empty() && value.size() <= 18;
      for (char c : value) {
        digits = digits && c >= '0' && c <= '9';
        if (digits) number = number * 10 + static_cast<uint64_t>(c - '0');
      }
      // Two lengths that disagree leave the length unknown, like a bad one.
      length_ok = length_ok && digits && (!has_length || number == *Length);
      has_length = true;
      *Length = number;
    }
  });
  if (has_coding) return chunked ? BodyKind::kChunked : BodyKind::kUnknown;
  return has_length && length_ok ? BodyKind::kLength : BodyKind::kUnknown;
}

// Whether Body holds the whole chunked coding, last chunk and trailers
// included. Anything DecodeChunked would not read as a chunk leaves it open.
bool ChunkedEndArrived(std::string_view Body) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t line_end = Body.find("\r\n", at);
    if (line_end == std::string_view::npos) return false;
    const std::string_view digits = Body.substr(at, line_end - at);
    if (digits.empty() || digits.size() > 8) return false;
    uint64_t size = 0;
    for (char c : digits) {
      const char u = Upper(c);
      if (c >= '0' && c <= '9') {
        size = size * 16 + static_cast<uint64_t>(c - '0');
      } else if (u >= 'A' && u <= 'F') {
        size = size * 16 + static_cast<uint64_t>(u - 'A' + 10);
      } else {
        return false;
      }
    }
    at = line_end + 2;
    if (size == 0) {
      // No trailers: one empty line; with trailers, they end with an empty line.
      return Body.substr(at, 2) == "\r\n" || Body.find("\r\n\r\n", at) != std::string_view::npos;
    }
    if (Body.size() < at + size + 2) return false;
    at += size;
    if (Body.substr(at, 2) != "\r\n") return false;
    at += 2;
  }
}

enum class AcceptFailure { kConnection, kPause, kListener };

// Which failed accept ends the receiver. Linux hands errors of the new
// connection to accept(), and running out of descriptors passes; only a
// listening socket that is itself broken cannot go on.
AcceptFailure ClassifyAcceptError(int Error) {
  switch (Error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return AcceptFailure::kPause;
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENETUNREACH:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ETIMEDOUT:
      return AcceptFailure::kConnection;
    default:
      return AcceptFailure::kListener;
  }
}

}  // namespace

std::string PushIdText(const std::string &Request) {
  const std::string upper = UpperCase(Request);
  std::string id;
  if (upper.find("</ID>") != std::string::npos) id = "ID: " + XmlValue(Request, upper, "<ID>", "</ID>");
  if (const std::size_t p = Pos("\"ID\":", upper); p != 0) id = "ID: " + JsonValue(Request, p, 7);
  if (upper.find("</KEY>") != std::string::npos)
    id += "\tKey: " + XmlValue(Request, upper, "<KEY>", "</KEY>");
  if (const std::size_t p = Pos("\"KEY\":", upper); p != 0) id += "\tKey: " + JsonValue(Request, p, 8);
  return id;
}

bool PushRequestComplete(const std::string &Request) {
  std::string_view fields;
  std::size_t body_start = 0;
  if (!HeaderBlock(Request, &fields, &body_start)) return false;
  uint64_t length = 0;
  switch (BodyOf(fields, &length)) {
    case BodyKind::kLength:
      return Request.size() - body_start >= length;
    case BodyKind::kChunked:
      return ChunkedEndArrived(std::string_view(Request).substr(body_start));
    case BodyKind::kUnknown:
      break;
  }
  return false;
}

bool PushRequestIsGet(const std::string &Request) {
  // Only the first occurrence counts, and one that starts past the window
  // does not; so the window plus the marker's length is all that matters.
  const std::string head = UpperCase(std::string_view(Request).substr(0, kGetWindow + 3));
  const std::size_t at = head.find("GET ");
  return at != std::string::npos && at < kGetWindow;
}

bool PushRequestExpectsContinue(const std::string &Request) {
  std::string_view fields;
  std::size_t body_start = 0;
  if (!HeaderBlock(Request, &fields, &body_start)) return false;
  bool expects = false;
  ForEachField(fields, [&](std::string_view name, std::string_view value) {
    expects = expects || (EqualNoCase(name, "Expect") && EqualNoCase(value, "100-continue"));
  });
  return expects;
}

TPostServerTH::TPostServerTH(int32_t Port, PushServerLimits Limits)
    : WorkerThread(WN_HTTP_SERVER_ENDED), port_(Port), limits_(Limits) {}

void TPostServerTH::Execute() {
  Debug("HTTP thread started");
  PostTextToForm("HTTP Server Start.", WN_STATUS);

  TcpBlockSocket listener;
  listener.SetStopFlag(TerminateFlag());
  // Stop then Start must be able to bind again at once; and accepted
  // connections close gracefully, so no linger here.
  listener.SetReuseAddr(true);
  listener.Bind("0.0.0.0", std::to_string(port_));
  const std::string port_text = std::to_string(port_);

  while (!Terminated()) {
    // Listening first, so that once the window hears of it a peer can connect.
    if (listener.LastError() == 0 && listener.Listen()) {
      PostToForm(WN_HTTP_SERVER_LISTENING);
      PostTextToForm("Listen at port " + port_text, WN_PUSH_LOG);
    }
    if (listener.LastError() != 0) {
      PostPortFailure("HTTP Listen", listener.LastError(), listener.GetErrorDescEx());
      break;
    }

    std::unique_ptr<TcpBlockSocket> connection;
    while (!Terminated() && connection == nullptr) {
      if (!listener.CanRead(kIdleWaitMs)) {
        if (listener.LastError() == ECANCELED) break;
        if (listener.LastError() != 0) break;  // the listening socket itself failed
        continue;
      }
      connection = listener.Accept();
      if (connection != nullptr) break;
      const AcceptFailure failure = ClassifyAcceptError(listener.LastError());
      if (failure == AcceptFailure::kListener) break;  // reported at the top of the pass
      Debug("HTTP accept failed, error code: " + std::to_string(listener.LastError()));
      // Out of descriptors or memory: the connection stays queued; give the
      // system a moment instead of spinning on it.
      if (failure == AcceptFailure::kPause) SleepFor(std::chrono::milliseconds(100));
    }
    if (connection == nullptr) {
      if (Terminated() || listener.LastError() == ECANCELED) break;
      continue;
    }
    ServeConnection(*connection);
  }
  listener.CloseSocket();
}

void TPostServerTH::ServeConnection(TcpBlockSocket &Connection) {
  const std::string address = Connection.GetRemoteSinIP();
  const std::string peer = address + ":" + std::to_string(Connection.GetRemoteSinPort());
  const auto deadline = Clock::now() + std::chrono::milliseconds(limits_.MaxConnectionMs);
  const std::size_t cap = std::max<std::size_t>(limits_.MaxRequestBytes, 1);

  PostTextToForm("Connection from: " + peer + "; " + FormatTimeStamp(std::chrono::system_clock::now()),
                 WN_PUSH_LOG);
  PostTextToForm("HTTP from: " + address, WN_STATUS);

  auto ms_left = [&] {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
  };

  std::string request =
      Connection.RecvPacket(std::min(kFirstPieceWaitMs, ms_left()), std::min(kMaxRecvPiece, cap));
  if (Connection.LastError() != 0) {
    PostTextToForm("Read Error: " + std::to_string(Connection.LastError()), WN_PUSH_LOG);
  } else {
    bool notice = false;  // the notice page went out; nothing more on this connection
    bool cut = false;     // a cap ended the request while the peer may still send
    bool continued = false;
    const std::string time_cut_line =
        "Connection cut at the time limit of " + std::to_string(limits_.MaxConnectionMs) + " ms";
    for (;;) {
      // Checks on what has arrived, the browser test first: a GET never gets
      // an interim answer, nor more reading.
      if (PushRequestIsGet(request)) {
        PostNumberToForm(WN_PUSH_SIZE, static_cast<int32_t>(request.size()));
        Connection.SendString(std::string(kNoticePage));
        Connection.ShutdownWrite();
        notice = true;
        break;
      }
      if (PushRequestComplete(request)) {
        PostNumberToForm(WN_PUSH_SIZE, static_cast<int32_t>(request.size()));
        break;
      }
      if (request.size() >= cap) {
        PostNumberToForm(WN_PUSH_SIZE, static_cast<int32_t>(request.size()));
        PostTextToForm("Request cut at the size limit of " + std::to_string(cap) + " Bytes", WN_PUSH_LOG);
        cut = true;
        break;
      }
      if (ms_left() == 0) {
        PostNumberToForm(WN_PUSH_SIZE, static_cast<int32_t>(request.size()));
        PostTextToForm(time_cut_line, WN_PUSH_LOG);
        cut = true;
        break;
      }
      if (!continued && PushRequestExpectsContinue(request)) {
        continued = true;
        Connection.SendString(std::string(kContinueAnswer));
      }
      if (Terminated()) {
        PostNumberToForm(WN_PUSH_SIZE, static_cast<int32_t>(request.size()));
        break;
      }

      // The size posted is the one before this piece, so the last pass,
      // whose receive fails, posts the whole length.
      const std::size_t before = request.size();
      const int silence = before < kShortRequest ? kShortSilenceMs : kLongSilenceMs;
      const int wait = std::min(silence, ms_left());
      request += Connection.RecvPacket(wait, std::min(kMaxRecvPiece, cap - before));
      PostNumberToForm(WN_PUSH_SIZE, static_cast<int32_t>(before));
      if (Connection.LastError() == ETIMEDOUT && wait < silence) {
        PostTextToForm(time_cut_line, WN_PUSH_LOG);
        cut = true;
        break;
      }
      if (Connection.LastError() != 0) break;  // silence, close or error: the request is complete
    }

    request = DecodeChunked(request);
    const std::size_t length = request.size();
    std::string received = "Received: " + std::to_string(length) + " Bytes";
    if (const std::string id = PushIdText(request); !id.empty()) {
      received += "\r\n";
      received += id;
    }
    // A request may be megabytes: each text goes to the window without a
    // copy. Its CR and LF are the lines of the request; only the separators
    // after which the memo would draw nothing become blanks.
    PostTextToForm(std::move(received), WN_PUSH_LOG);
    PostTextToForm(BlankUnicodeLineBreaks(std::move(request)), WN_PUSH_DATA);
    if (!notice) {
      Connection.SendString(std::string(kPushAnswer));
      Connection.ShutdownWrite();
      if (cut) {
        // Let a peer that is still sending see our answer before it is reset.
        const auto drain_until = Clock::now() + std::chrono::milliseconds(kDrainMs);
        for (auto now = Clock::now(); now < drain_until; now = Clock::now()) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(drain_until - now).count();
          Connection.RecvPacket(static_cast<int>(left), kMaxRecvPiece);
          if (Connection.LastError() != 0) break;
        }
      }
    }
    Debug("Received from: " + peer + " Length: " + std::to_string(length));
  }
  Connection.CloseSocket();
  PostTextToForm("End... " + FormatTimeStamp(std::chrono::system_clock::now()) + "\r\n", WN_PUSH_LOG);
}

void TPostServerTH::AfterEnd() { Debug("HTTP thread stoped"); }

void StartHttpServer() { StartHttpServer(PushServerLimits{}); }

void StartHttpServer(const PushServerLimits &Limits) {
  if (HttpServerRunning()) return;
  PostServerThread = WorkerThread::Start(std::make_unique<TPostServerTH>(HttpServerPort, Limits));
}

void StopHttpServer() {
  if (PostServerThread != nullptr) PostServerThread->RequestTerminate();
}

bool HttpServerRunning() { return PostServerThread != nullptr && PostServerThread->Running(); }
