// One TCP request and its answer, shared by the window's synchronous
// exchange (TcpSendReceive) and the Data tab's request worker: connect, send,
// wait for a first piece, then take further pieces until one wait passes
// without any, the peer closes, or a bound is reached. Each caller brings its
// own bounds.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "comm/answer_buffer.h"

struct TcpRequestLimits {
  int connect_ms = 0;         // the connect's own limit
  int first_piece_ms = 0;     // wait for the first piece of the answer
  int next_piece_ms = 0;      // silence after which the answer is taken as complete
  std::size_t max_bytes = 0;  // the answer is cut at this size, which ends it
  std::size_t max_piece = 0;  // the most one receive may add
  int total_ms = 0;           // time for the further pieces, from the first; 0: no bound
  int piece_pause_ms = 0;     // pause after each further piece
  // Bytes of the answer kept; what comes past them is still read (within the
  // bounds above) and dropped, so the peer's close ends the exchange cleanly
  // instead of with a reset. 0: everything up to max_bytes is kept.
  std::size_t keep_bytes = 0;
  // The whole request's time, counted from the connect's end: when it is up,
  // the answer so far is taken as if the peer had stopped. 0: no bound.
  int request_ms = 0;
};

struct TcpRequestResult {
  bool connected = false;
  // With connected false: "<Name> connect failed with error code " n " : " text.
  std::string connect_failure;
  std::string answer;        // empty when no first piece came, or kept in Into
  bool out_of_time = false;  // request_ms ended it
};

// Runs one request. Name starts the debug lines ("TCP", "Get"). Stop, when
// given, is polled by every wait, which then ends early. OnPiece, when given,
// is called with the answer so far after every receive that follows the first
// piece (also after the last one, which found nothing more). Into, when
// given, keeps the answer instead of the result; OnPiece is then called with
// an empty text and reads the answer from Into.
TcpRequestResult RunTcpRequest(const std::string &Host, const std::string &Port, const std::string &Request,
                               const TcpRequestLimits &Limits, const std::string &Name,
                               const std::atomic<bool> *Stop = nullptr,
                               const std::function<void(const std::string &)> &OnPiece = {},
                               AnswerBuffer *Into = nullptr);
