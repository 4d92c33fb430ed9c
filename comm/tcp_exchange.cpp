#include "comm/tcp_exchange.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "comm/notify.h"
#include "comm/settings.h"
#include "comm/socket.h"
#include "format/format.h"

namespace {

void Debug(const std::string &line) {
  if (DebugLog) PostTextToForm(line, WN_LOG);
}

// Gap that ends an answer once its first piece has come.
constexpr int kNextPieceWaitMs = 50;

}  // namespace

std::string TcpSendReceive(const std::string &Host, const std::string &Port, int32_t Timeout,
                           const std::string &Data) {
  using Clock = std::chrono::steady_clock;
  Debug("TCP send to: " + Host + " " + Port);
  std::string answer;
  {
    TcpBlockSocket socket;
    socket.Connect(Host, Port, kTcpConnectLimitMs);
    if (socket.LastError() != 0) {
      const std::string line = "TCP connect failed with error code " + std::to_string(socket.LastError()) +
                               " : " + socket.GetErrorDescEx();
      Debug(line);
      PostTextToForm(line, WN_STATUS);
    } else {
      socket.SendString(Data);
      Debug("TCP Send status: " + std::to_string(socket.LastError()));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));

      std::string piece = socket.RecvPacket(Timeout, kTcpAnswerMaxBytes);
      if (socket.LastError() != 0) {
        // A silent module is no error worth a line; anything else is.
        if (socket.LastError() != ETIMEDOUT) {
          Debug("Recv error: " + std::to_string(socket.LastError()) + socket.GetErrorDescEx());
        }
      } else {
        answer = std::move(piece);
        const auto until = Clock::now() + std::chrono::milliseconds(kTcpAnswerLimitMs);
        while (answer.size() < kTcpAnswerMaxBytes && Clock::now() < until) {
          piece = socket.RecvPacket(kNextPieceWaitMs, kTcpAnswerMaxBytes - answer.size());
          if (socket.LastError() != 0) break;
          answer += piece;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      socket.CloseSocket();
    }
  }
  Debug("TCP Free");
  Debug("TCP End");
  return answer;
}

void SetDeviceFromUrl(const std::string &Url) {
  std::string rest = Url;
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string::npos) {
    rest.erase(0, scheme_end + 3);
  }
  const std::size_t colon = rest.find(':');
  if (colon == std::string::npos) {
    DeviceHost = rest;
    DevicePort = "80";
  } else {
    DeviceHost = rest.substr(0, colon);
    DevicePort = CleanIntText(std::string_view(rest).substr(colon + 1));
  }
}

char OidKeyFilter(char Key) {
  if (Key == '\b' || Key == '.' || (Key >= '0' && Key <= '9')) return Key;
  return '\0';
}
