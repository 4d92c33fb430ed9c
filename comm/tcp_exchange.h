// Small operations the window calls in the GUI thread: one synchronous TCP
// request/response exchange, the split of a device address text, and the
// key filter of the OID fields.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/tcp_request.h"

// Bounds of one exchange. It blocks the GUI thread, so a module that does not
// answer a connect, or an answer that keeps coming, cannot hold it for long.
inline constexpr int kTcpConnectLimitMs = 3000;
inline constexpr int kTcpAnswerLimitMs = 5000;  // counted from the first bytes
inline constexpr std::size_t kTcpAnswerMaxBytes = 1024 * 1024;
// Silence after which an answer that has begun is taken as complete.
inline constexpr int kTcpNextPieceWaitMs = 50;

// Connects to Host:Port, sends Data, and returns what comes back. Waits up to
// Timeout ms for the first bytes, then takes further pieces until
// TcpNextPieceWaitMs (50) pass without one, the peer closes, or a bound above
// is reached; the answer so far is returned in every case. Empty when the
// connect fails (then the status line "TCP connect failed with error code "
// n " : " text is posted) or when no first piece came. At most KeepBytes of
// the answer are kept; the rest is read and dropped.
std::string TcpSendReceive(const std::string &Host, const std::string &Port, int32_t Timeout,
                           const std::string &Data, std::size_t KeepBytes = kTcpAnswerMaxBytes);

// The exchange above without its status line, for a caller off the GUI
// thread: the result tells a failed connect and its line.
TcpRequestResult TcpExchange(const std::string &Host, const std::string &Port, int32_t Timeout,
                             const std::string &Data, std::size_t KeepBytes = kTcpAnswerMaxBytes,
                             const std::atomic<bool> *Stop = nullptr);

struct DeviceAddress {
  std::string host;
  std::string port;
};

// Host and port of an address text such as "http://192.168.1.2:80":
// everything up to the first "://" is dropped, the host ends at the next ":",
// and the port is CleanIntText of all that follows it ("80" when there is no
// ":").
DeviceAddress SplitDeviceUrl(std::string_view Url);
// SplitDeviceUrl into DeviceHost and DevicePort.
void SetDeviceFromUrl(const std::string &Url);

// Key filter of the OID fields: backspace, "." and digits pass; every other
// key gives NUL, which swallows it.
char OidKeyFilter(char Key);
