/*
 * Wraps RunTcpRequest for the window. TcpExchange fills the bounds from the settings constants and
 * the caller's first-piece wait. TcpSendReceive adds the status line on a failed connect and
 * returns only the answer. SplitDeviceUrl and SetDeviceFromUrl turn an address text into host and
 * port, and OidKeyFilter passes only the keys an OID field takes.
 */
#include "comm/tcp_exchange.h"

#include "comm/debug_line.h"
#include "comm/notify.h"
#include "comm/settings.h"
#include "comm/socket.h"
#include "comm/tcp_request.h"
#include "format/format.h"

TcpRequestResult TcpExchange(const std::string &Host, const std::string &Port, int32_t Timeout,
                             const std::string &Data, std::size_t KeepBytes, const std::atomic<bool> *Stop) {
  PostDebugLine("TCP send to: " + Host + " " + Port);
  TcpRequestLimits limits;
  limits.connect_ms = kTcpConnectLimitMs;
  limits.first_piece_ms = Timeout;
  limits.next_piece_ms = TcpNextPieceWaitMs;
  limits.max_bytes = kTcpAnswerMaxBytes;
  limits.max_piece = kMaxRecvPiece;
  limits.total_ms = kTcpAnswerLimitMs;
  limits.piece_pause_ms = 1;
  // request_ms stays 0, so no overall request bound applies; only total_ms limits the pieces after
  // the first.
  limits.keep_bytes = KeepBytes;
  TcpRequestResult result = RunTcpRequest(Host, Port, Data, limits, "TCP", Stop);
  PostDebugLine("TCP Free");
  PostDebugLine("TCP End");
  return result;
}

std::string TcpSendReceive(const std::string &Host, const std::string &Port, int32_t Timeout,
                           const std::string &Data, std::size_t KeepBytes) {
  TcpRequestResult result = TcpExchange(Host, Port, Timeout, Data, KeepBytes);
  if (!result.connected) PostTextToForm(result.connect_failure, WN_STATUS);
  return std::move(result.answer);
}

DeviceAddress SplitDeviceUrl(std::string_view Url) {
  if (const std::size_t scheme_end = Url.find("://"); scheme_end != std::string_view::npos) {
    Url.remove_prefix(scheme_end + 3);
  }
  const std::size_t colon = Url.find(':');
  // With no colon the whole rest is the host and the port defaults to "80".
  if (colon == std::string_view::npos) return {std::string(Url), "80"};
  return {std::string(Url.substr(0, colon)), CleanIntText(Url.substr(colon + 1))};
}

void SetDeviceFromUrl(const std::string &Url) {
  DeviceAddress address = SplitDeviceUrl(Url);
  DeviceHost = std::move(address.host);
  DevicePort = std::move(address.port);
}

char OidKeyFilter(char Key) {
  if (Key == '\b' || Key == '.' || (Key >= '0' && Key <= '9')) return Key;
  return '\0';
}
