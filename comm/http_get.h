// The Data tab's HTTP request, run in a worker so the window keeps reacting.
//
// The worker knows nothing of HTTP: it connects, sends the request text
// unchanged and streams the raw answer back (WN_HTTP_ANSWER_SIZE for every
// piece, the whole answer so far as WN_HTTP_ANSWER at most every 500 ms and
// once at the end). The answer is received into one buffer the window
// shares, so each WN_HTTP_ANSWER names its first bytes rather than carrying
// a copy. A failed connect gives one WN_HTTP_ERROR line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "comm/worker.h"

// A module that does not take the connection within this time has failed.
inline constexpr int kHttpConnectLimitMs = 10000;
// An answer is cut here, which also ends the request: a module streaming its
// log for ever must not use up the machine's memory.
inline constexpr std::size_t kHttpAnswerMaxBytes = 64u * 1024 * 1024;

// A request ends this long after its connect at the latest, as if the module
// had stopped sending: one that trickles a byte now and then would otherwise
// keep the next-piece wait alive for ever.
inline constexpr int kHttpRequestLimitMs = 5 * 60 * 1000;
// Silence after which an answer that has begun is taken as complete.
inline constexpr int kHttpNextPieceWaitMs = 500;

class TGetHTTPTH : public WorkerThread {
 public:
  TGetHTTPTH(std::string Host, std::string Port, std::string Request);

 protected:
  void Execute() override;
  void AfterEnd() override;

 private:
  const std::string RemoteHost;
  const std::string RemotePort;
  const std::string RequestText;
  const int32_t request_limit_ms_;
  const int32_t next_piece_wait_ms_;
};

// Starts one request worker; requests started one after another run side by side.
void StartHttpGet(const std::string &Host, const std::string &Port, const std::string &Request);
