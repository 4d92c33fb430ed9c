#include "comm/tcp_request.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "comm/debug_line.h"
#include "comm/socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// A pause that ends early once Stop is set.
void Pause(int ms, const std::atomic<bool> *stop) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (stop != nullptr && *stop) return;
    const auto now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
}

// The most the next receive may add to an answer of `size` bytes: never past
// the cap, and never more than one piece.
std::size_t PieceLimit(const TcpRequestLimits &limits, std::size_t size) {
  return std::min(limits.max_piece, limits.max_bytes - std::min(size, limits.max_bytes));
}

}  // namespace

TcpRequestResult RunTcpRequest(const std::string &Host, const std::string &Port, const std::string &Request,
                               const TcpRequestLimits &Limits, const std::string &Name,
                               const std::atomic<bool> *Stop,
                               const std::function<void(const std::string &)> &OnPiece, AnswerBuffer *Into) {
  TcpRequestResult result;
  TcpBlockSocket socket;
  socket.SetStopFlag(Stop);
  socket.Connect(Host, Port, Limits.connect_ms);
  if (socket.LastError() != 0) {
    result.connect_failure = Name + " connect failed with error code " + std::to_string(socket.LastError()) +
                             " : " + socket.GetErrorDescEx();
    PostDebugLine(result.connect_failure);
    return result;
  }
  result.connected = true;
  socket.SendString(Request);
  PostDebugLine(Name + " Send status: " + std::to_string(socket.LastError()));
  Pause(50, Stop);

  std::string piece = socket.RecvPacket(Limits.first_piece_ms, PieceLimit(Limits, 0));
  if (socket.LastError() != 0) {
    // A silent module is no error worth a line; anything else is.
    if (socket.LastError() != ETIMEDOUT)
      PostDebugLine("Recv error: " + std::to_string(socket.LastError()) + socket.GetErrorDescEx());
  } else {
    std::string &answer = result.answer;
    const auto size = [&] { return Into != nullptr ? Into->Size() : answer.size(); };
    if (Into != nullptr) {
      Into->Append(piece);
    } else {
      answer = std::move(piece);
    }
    const auto until = Clock::now() + std::chrono::milliseconds(Limits.total_ms);
    while (size() < Limits.max_bytes && (Limits.total_ms == 0 || Clock::now() < until)) {
      piece = socket.RecvPacket(Limits.next_piece_ms, PieceLimit(Limits, size()));
      if (Into != nullptr) {
        Into->Append(piece);
      } else {
        answer += piece;
      }
      const bool more = socket.LastError() == 0;
      if (OnPiece) OnPiece(answer);
      if (!more) break;
      if (Limits.piece_pause_ms > 0) Pause(Limits.piece_pause_ms, Stop);
    }
  }
  socket.CloseSocket();
  return result;
}
