/*
 * Runs one TCP request on a blocking socket: connect, send, a short pause, a first receive, then a
 * loop of further receives. The lambdas share the loop's state: within_request cuts each wait to
 * what is left of request_ms, request_over records out_of_time, and take counts every byte while
 * keeping at most keep of them in the answer or handing them to Into. The loop's stop at max_bytes
 * counts bytes received, not bytes kept.
 */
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
    // Sleeps in slices of at most 20 ms, so a set Stop ends the pause within about that time.
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
}

// The most the next receive may add to an answer of `size` bytes: never past
// the cap, and never more than one piece.
std::size_t PieceLimit(const TcpRequestLimits &limits, std::size_t size) {
  // With max_bytes 100 and max_piece 64: size 80 gives min(64, 20) = 20; size 120 is first cut to
  // 100, giving 0 rather than an unsigned wrap.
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
  const bool request_bound = Limits.request_ms > 0;
  const auto request_end = Clock::now() + std::chrono::milliseconds(Limits.request_ms);
  // A wait of Ms, cut to what is left of the request's time.
  const auto within_request = [&](int ms) {
    if (!request_bound) return ms;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(request_end - Clock::now()).count();
    // ceil keeps a fraction of a millisecond left as a 1 ms wait; once the time is up every wait
    // becomes 0.
    return static_cast<int>(std::clamp<long long>(left, 0, ms));
  };
  const auto request_over = [&] {
    if (request_bound && Clock::now() >= request_end) result.out_of_time = true;
    return result.out_of_time;
  };
  const std::size_t keep =
      Limits.keep_bytes > 0 ? std::min(Limits.keep_bytes, Limits.max_bytes) : Limits.max_bytes;
  std::size_t received = 0;
  std::string &answer = result.answer;
  const auto take = [&](const std::string &piece) {
    received += piece.size();
    if (Into != nullptr) {
      Into->Append(piece);
    } else if (answer.size() < keep) {
      // Only the part below keep is appended: with 8 bytes kept, keep 10 and a 5-byte piece, 2
      // bytes are added and 3 are dropped.
      answer.append(piece, 0, std::min(piece.size(), keep - answer.size()));
    }
  };

  socket.SendString(Request);
  PostDebugLine(Name + " Send status: " + std::to_string(socket.LastError()));
  Pause(within_request(50), Stop);

  const std::string first = socket.RecvPacket(within_request(Limits.first_piece_ms), PieceLimit(Limits, 0));
  if (socket.LastError() != 0) {
    // Sets out_of_time when the first wait was cut short by the request's end.
    request_over();
    // A silent module is no error worth a line; anything else is.
    if (socket.LastError() != ETIMEDOUT)
      PostDebugLine("Recv error: " + std::to_string(socket.LastError()) + socket.GetErrorDescEx());
  } else {
    take(first);
    const auto until = Clock::now() + std::chrono::milliseconds(Limits.total_ms);
    while (received < Limits.max_bytes && (Limits.total_ms == 0 || Clock::now() < until) && !request_over()) {
      take(socket.RecvPacket(within_request(Limits.next_piece_ms), PieceLimit(Limits, received)));
      // Any error, the time-out after next_piece_ms of silence included, marks the answer
      // complete.
      const bool more = socket.LastError() == 0;
      // Runs before the break, so OnPiece also sees the answer after the last, empty receive.
      if (OnPiece) OnPiece(answer);
      if (!more) {
        request_over();
        break;
      }
      if (Limits.piece_pause_ms > 0) Pause(within_request(Limits.piece_pause_ms), Stop);
    }
  }
  socket.CloseSocket();
  return result;
}
