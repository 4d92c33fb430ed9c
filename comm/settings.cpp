/*
 * Defines the shared values declared in comm/settings.h and their starting values. The three
 * timing waits start from constants of the two included headers. Each worker handle starts empty
 * until a worker of that kind is started.
 */
#include "comm/settings.h"

#include "comm/http_get.h"
#include "comm/tcp_exchange.h"

// A function-local static is built on first use and stays alive for the whole program, so the
// returned reference never dangles.
const std::string &DefaultUserName() {
  static const std::string name = "admin";
  return name;
}

const std::string &DefaultPassword() {
  static const std::string password = "kestu";
  return password;
}

std::string BroadcastAddr = "255.255.255.255";
std::atomic<bool> BindAllLocal{false};
std::atomic<bool> DebugLog{false};
int32_t HttpServerPort = 0;
std::string TrapPortText;

std::string DeviceHost;
std::string DevicePort;
std::string DeviceModel;
std::string DeviceFirmware;

int32_t HttpRequestLimitMs = kHttpRequestLimitMs;
int32_t HttpNextPieceWaitMs = kHttpNextPieceWaitMs;
int32_t TcpNextPieceWaitMs = kTcpNextPieceWaitMs;
int32_t DiscoveryRecvTimeout = 1000;
int32_t DiscoveryPort = 30303;
std::string DiscoveryBindList;

std::shared_ptr<WorkerControl> DiscoveryThread;
std::shared_ptr<WorkerControl> PostServerThread;
std::shared_ptr<WorkerControl> GetThread;
std::shared_ptr<WorkerControl> TrapThread;
