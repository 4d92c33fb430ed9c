#include "comm/http_get.h"

#include <memory>

#include "comm/clock.h"
#include "comm/debug_line.h"
#include "comm/notify.h"
#include "comm/settings.h"
#include "comm/socket.h"
#include "comm/tcp_request.h"

namespace {

constexpr int kFirstPieceWaitMs = 5000;
constexpr uint64_t kFirstRefreshMs = 200;
constexpr uint64_t kRefreshPeriodMs = 500;

}  // namespace

TGetHTTPTH::TGetHTTPTH(std::string Host, std::string Port, std::string Request)
    : WorkerThread(WN_HTTP_GET_ENDED),
      RemoteHost(std::move(Host)),
      RemotePort(std::move(Port)),
      RequestText(std::move(Request)),
      request_limit_ms_(HttpRequestLimitMs),
      next_piece_wait_ms_(HttpNextPieceWaitMs) {}

void TGetHTTPTH::Execute() {
  PostToForm(WN_HTTP_GET_STARTED);
  uint64_t refresh_deadline = GetTickMs() + kFirstRefreshMs;
  PostDebugLine("Get from: " + RemoteHost + " " + RemotePort);

  TcpRequestLimits limits;
  limits.connect_ms = kHttpConnectLimitMs;
  limits.first_piece_ms = kFirstPieceWaitMs;
  limits.next_piece_ms = next_piece_wait_ms_;
  limits.max_bytes = kHttpAnswerMaxBytes;
  // A peer that sends faster than we drain would otherwise make one "piece"
  // of tens of MiB, and a first piece that reached the cap would leave the
  // window without any size.
  limits.max_piece = kMaxRecvPiece;
  limits.request_ms = request_limit_ms_;
  // The answer is received into storage the window shares: every
  // WN_HTTP_ANSWER names how much of it has arrived instead of carrying a
  // copy, which for a long answer would copy it again at every refresh.
  const auto answer = std::make_shared<AnswerBuffer>(kHttpAnswerMaxBytes);
  const auto on_piece = [&](const std::string &) {
    PostNumberToForm(WN_HTTP_ANSWER_SIZE, static_cast<int32_t>(answer->Size()));
    if (GetTickMs() > refresh_deadline) {
      refresh_deadline = GetTickMs() + kRefreshPeriodMs;
      PostAnswerToForm(answer, WN_HTTP_ANSWER);
    }
  };
  const TcpRequestResult result = RunTcpRequest(RemoteHost, RemotePort, RequestText, limits, "Get",
                                                TerminateFlag(), on_piece, answer.get());
  if (!result.connected) {
    PostTextToForm(result.connect_failure, WN_HTTP_ERROR);
  } else if (result.out_of_time) {
    PostTextToForm("Get stopped " + std::to_string(request_limit_ms_ / 1000) +
                       " s after its connect; the answer so far is taken as complete",
                   WN_LOG);
  }
  if (result.connected && answer->Size() > 0) {
    if (answer->Size() >= kHttpAnswerMaxBytes)
      PostTextToForm("Get answer cut at " + std::to_string(kHttpAnswerMaxBytes) + " bytes", WN_LOG);
    PostAnswerToForm(answer, WN_HTTP_ANSWER);
  }
  PostDebugLine("Get End");
}

void TGetHTTPTH::AfterEnd() { PostDebugLine("Get thread stoped"); }

void StartHttpGet(const std::string &Host, const std::string &Port, const std::string &Request) {
  GetThread = WorkerThread::Start(std::make_unique<TGetHTTPTH>(Host, Port, Request));
}
