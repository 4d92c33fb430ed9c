// Values the window and the workers share.
//
// The GUI thread writes the plain values just before it starts the worker
// that reads them, and each worker copies what it needs when it is created,
// so nothing here changes under a running worker. The flags that the Settings
// menu may flip at any time are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "comm/worker.h"

// The login the program offers by default and uses under "Open WEB page
// with default creditials".
const std::string &DefaultUserName();
const std::string &DefaultPassword();

extern std::string BroadcastAddr;       // "255.255.255.255" at start
extern std::atomic<bool> BindAllLocal;  // Settings: bind discovery to every local address
extern std::atomic<bool> DebugLog;      // Settings: post debug lines to the log
extern int32_t HttpServerPort;          // push receiver's port
extern std::string TrapPortText;        // trap receiver's port, as typed

// The device address last split by SetDeviceFromUrl, and the last status query.
extern std::string DeviceHost;
extern std::string DevicePort;
extern std::string DeviceModel;
extern std::string DeviceFirmware;

extern int32_t HttpRequestLimitMs;    // longest Data tab request, kHttpRequestLimitMs; only tests
                                      // shorten it
extern int32_t DiscoveryRecvTimeout;  // ms of silence that ends a discovery probe
extern int32_t DiscoveryPort;         // UDP port of the discovery protocol, 30303;
                                      // only tests change it, to run side by side
// Tests only: when not empty, the bind list of every discovery run in place of
// the one BindAllLocal gives ("127.0.0.1,127.0.0.2,"). Read when a run is created.
extern std::string DiscoveryBindList;

// The silence that ends an answer once it has begun: of the Data tab's
// requests (kHttpNextPieceWaitMs, taken when a request starts) and of
// TcpSendReceive (kTcpNextPieceWaitMs, taken at each call). Only tests
// lengthen them, so that a peer's pauses on a busy machine cannot end an
// answer early.
extern int32_t HttpNextPieceWaitMs;
extern int32_t TcpNextPieceWaitMs;

// The last worker started of each kind; may name a worker that has ended.
extern std::shared_ptr<WorkerControl> DiscoveryThread;
extern std::shared_ptr<WorkerControl> PostServerThread;
extern std::shared_ptr<WorkerControl> GetThread;
extern std::shared_ptr<WorkerControl> TrapThread;
