// The HTTP push receiver: modules POST their status to us, and we log and
// show each request and answer it.
//
// One worker listens on 0.0.0.0 at HttpServerPort and serves one connection
// at a time; further connections wait in the kernel's listen queue. Every
// request gets the 45-byte push answer, except one that has "GET " among its
// first 199 bytes, which gets a notice page and nothing else.
//
// A request ends when its headers and its Content-Length body, or its last
// chunk, have arrived. When the headers give neither, silence ends it: 2000 ms
// while fewer than 200 bytes have come, 200 ms afterwards, as the modules'
// own firmware expects. A request is cut at 16 MiB and a connection at 60 s,
// and then handled with what came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/worker.h"

class TcpBlockSocket;

// "HTTP/1.1 200 OK", "server: Quon HTTP Server" and an empty line (45 bytes).
extern const std::string_view kPushAnswer;
// The page a browser's GET gets (616 bytes).
extern const std::string_view kNoticePage;
// Sent once the headers of a request with "Expect: 100-continue" are in.
extern const std::string_view kContinueAnswer;

// Bounds on what one peer may cost us. The defaults are the program's; tests
// pass smaller ones.
struct PushServerLimits {
  std::size_t MaxRequestBytes = 16u * 1024 * 1024;
  int MaxConnectionMs = 60000;
};

// The ID and KEY of a pushed document, as the push log shows them after the
// byte count: "ID: " + id, then "\tKey: " + key for each KEY form found;
// empty when there is neither. Request is the request after chunk decoding.
std::string PushIdText(const std::string &Request);

// Whether Request so far holds its whole message: the header block and then
// its Content-Length body, or its chunked body up to the end of the trailers.
// False while that cannot be told, so silence decides.
bool PushRequestComplete(const std::string &Request);

// Whether Request so far is one a browser sends: "GET " (any letter case)
// starting at one of its first 199 bytes.
bool PushRequestIsGet(const std::string &Request);

// Whether the header block, once complete, asks for "100-continue".
bool PushRequestExpectsContinue(const std::string &Request);

class TPostServerTH : public WorkerThread {
 public:
  TPostServerTH(int32_t Port, PushServerLimits Limits);

 protected:
  void Execute() override;
  void AfterEnd() override;

 private:
  void ServeConnection(TcpBlockSocket &Connection);

  const int32_t port_;
  const PushServerLimits limits_;
};

// Starts the receiver on the current HttpServerPort. Does nothing while a
// receiver started earlier still runs, so two never listen at once.
void StartHttpServer();
void StartHttpServer(const PushServerLimits &Limits);
// Asks the running receiver to end; does nothing when none runs.
void StopHttpServer();
// Whether the last receiver started has not ended yet (starting, listening or
// serving); a second Start is refused meanwhile.
bool HttpServerRunning();
