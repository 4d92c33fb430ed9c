#include "comm/http_get.h"

#include <algorithm>
#include <cerrno>

#include "comm/clock.h"
#include "comm/notify.h"
#include "comm/settings.h"
#include "comm/socket.h"

namespace {

void Debug(const std::string &line) {
  if (DebugLog) PostTextToForm(line, WN_LOG);
}

constexpr int kFirstPieceWaitMs = 5000;
constexpr int kNextPieceWaitMs = 500;
constexpr uint64_t kFirstRefreshMs = 200;
constexpr uint64_t kRefreshPeriodMs = 500;

// The most one receive may add to an answer of Size bytes: never past the
// cap, and never more than the socket layer's piece. A peer that sends faster
// than we drain would otherwise make one "piece" of tens of MiB, and a first
// piece that reached the cap would leave the window without any size.
std::size_t PieceLimit(std::size_t Size) {
  return std::min(kMaxRecvPiece, kHttpAnswerMaxBytes - std::min(Size, kHttpAnswerMaxBytes));
}

}  // namespace

TGetHTTPTH::TGetHTTPTH(std::string Host, std::string Port, std::string Request)
    : WorkerThread(WN_HTTP_GET_ENDED),
      RemoteHost(std::move(Host)),
      RemotePort(std::move(Port)),
      RequestText(std::move(Request)) {}

void TGetHTTPTH::Execute() {
  PostToForm(WN_HTTP_GET_STARTED);
  uint64_t refresh_deadline = GetTickMs() + kFirstRefreshMs;
  Debug("Get from: " + RemoteHost + " " + RemotePort);

  TcpBlockSocket socket;
  socket.SetStopFlag(TerminateFlag());
  socket.Connect(RemoteHost, RemotePort, kHttpConnectLimitMs);
  if (socket.LastError() != 0) {
    const std::string line = "Get connect failed with error code " + std::to_string(socket.LastError()) +
                             " : " + socket.GetErrorDescEx();
    Debug(line);
    PostTextToForm(line, WN_HTTP_ERROR);
  } else {
    socket.SendString(RequestText);
    Debug("Get Send status: " + std::to_string(socket.LastError()));
    SleepFor(std::chrono::milliseconds(50));

    std::string answer = socket.RecvPacket(kFirstPieceWaitMs, PieceLimit(0));
    if (socket.LastError() != 0) {
      if (socket.LastError() != ETIMEDOUT)
        Debug("Recv error: " + std::to_string(socket.LastError()) + socket.GetErrorDescEx());
    } else {
      while (answer.size() < kHttpAnswerMaxBytes) {
        answer += socket.RecvPacket(kNextPieceWaitMs, PieceLimit(answer.size()));
        const bool more = socket.LastError() == 0;
        PostNumberToForm(WN_HTTP_ANSWER_SIZE, static_cast<int32_t>(answer.size()));
        if (GetTickMs() > refresh_deadline) {
          refresh_deadline = GetTickMs() + kRefreshPeriodMs;
          PostTextToForm(answer, WN_HTTP_ANSWER);
        }
        if (!more) break;
      }
      if (answer.size() >= kHttpAnswerMaxBytes)
        PostTextToForm("Get answer cut at " + std::to_string(kHttpAnswerMaxBytes) + " bytes", WN_LOG);
      PostTextToForm(answer, WN_HTTP_ANSWER);
    }
    socket.CloseSocket();
  }
  Debug("Get End");
}

void TGetHTTPTH::AfterEnd() { Debug("Get thread stoped"); }

void StartHttpGet(const std::string &Host, const std::string &Port, const std::string &Request) {
  GetThread = WorkerThread::Start(std::make_unique<TGetHTTPTH>(Host, Port, Request));
}
