// At program end the window stops taking notifications and then asks every
// worker to stop; each kind must end promptly wherever it is waiting.
#include <gtest/gtest.h>

#include "comm/discovery.h"
#include "comm/http_get.h"
#include "comm/settings.h"
#include "comm/worker.h"
#include "support/loopback_peer.h"
#include "support/notify_recorder.h"
#include "support/scoped_setting.h"
#include "support/worker_registry.h"

namespace {

TEST(ShutdownTest, WaitingDiscoveryAndRequestEndWhenAskedToStop) {
  // A module that takes the connection and never answers.
  ScriptedTcpPeer silent([](RawFd &, const std::atomic<bool> &) {});
  uint16_t discovery_port = 0;
  RawFd quiet = BoundSocket(SOCK_DGRAM, &discovery_port);  // nobody answers there
  ScopedSetting broadcast(BroadcastAddr, "127.0.0.1");
  ScopedSetting port(DiscoveryPort, discovery_port);
  ScopedSetting timeout(DiscoveryRecvTimeout, 600000);
  StopWorkersAtScopeEnd stop_workers;  // also when a check below fails first
  NotifyRecorder recorder;
  ASSERT_TRUE(StartDiscovery());
  StartHttpGet("127.0.0.1", silent.PortText(), "GET / HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(recorder.WaitFor(WN_HTTP_GET_STARTED));
  ASSERT_TRUE(recorder.WaitFor(WN_DISCOVERY_STARTED));
  recorder.Unregister();  // the window is going: nothing reaches it from here on
  EXPECT_TRUE(StopAllWorkers(std::chrono::seconds(20)));
  EXPECT_EQ(RunningWorkerCount(), 0);
  // Both workers were stopped where they wait, and both post their end
  // code on the way out: to nobody.
  EXPECT_EQ(recorder.PostsAfterClear(), 0);
  EXPECT_EQ(recorder.Count(WN_DISCOVERY_ENDED), 0);
  EXPECT_EQ(recorder.Count(WN_HTTP_GET_ENDED), 0);
}

}  // namespace
