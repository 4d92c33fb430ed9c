/*
 * Tests that WorkerThread::Start runs a subclass's Execute on a thread of its own. After the run,
 * whether Execute returns or throws, the end code is posted and then AfterEnd is called, and
 * StopAllWorkers ends every started worker within its timeout. TestWorker picks its behaviour by
 * Mode and always posts WN_STATUS first, so each recorded run starts with a known code. The
 * fixture's NotifyRecorder collects the posted codes and texts, and TearDown stops any leftover
 * workers so that no thread outlives its test. The last test looks from inside the post itself and
 * checks that the worker, the trap receiver and the push receiver no longer count as running when
 * their end codes go out.
 */
#include "comm/worker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comm/notify.h"
#include "comm/push_server.h"
#include "comm/settings.h"
#include "comm/trap_server.h"
#include "support/child_process.h"
#include "support/notify_recorder.h"
#include "support/scoped_setting.h"

namespace {

// Handed to the WorkerThread constructor; the recorded sequences below expect this code as each
// run's end marker.
constexpr int kEndCode = WN_HTTP_GET_ENDED;

class TestWorker : public WorkerThread {
 public:
  enum class Mode { Return, Throw, ThrowInt, LoopUntilStopped };
  // The stack_size pointer is optional. When it is given, Execute writes the running thread's
  // stack size there before posting anything, so the pointee must live until the worker has ended.
  TestWorker(Mode mode, size_t *stack_size = nullptr)
      : WorkerThread(kEndCode), mode_(mode), stack_size_(stack_size) {}
  void AfterEnd() override { PostToForm(WN_LOG); }  // a closing debug line follows the end code

 protected:
  void Execute() override {
    if (stack_size_ != nullptr) {
      pthread_attr_t attr;
      // pthread_getattr_np is a glibc extension that reports the attributes of the calling thread,
      // including the stack size it really runs on.
      pthread_getattr_np(pthread_self(), &attr);
      pthread_attr_getstacksize(&attr, stack_size_);
      pthread_attr_destroy(&attr);
    }
    PostToForm(WN_STATUS);
    // Throw raises a std::runtime_error and ThrowInt raises a type outside std::exception, so the
    // two different debug log lines are both reached.
    if (mode_ == Mode::Throw) throw std::runtime_error("worker failure");
    if (mode_ == Mode::ThrowInt) throw 42;
    while (mode_ == Mode::LoopUntilStopped && !Terminated()) SleepFor(std::chrono::milliseconds(500));
  }

 private:
  Mode mode_;
  size_t *stack_size_;
};

class WorkerTest : public ::testing::Test {
 protected:
  // An ASSERT in TearDown fails the test if some worker is still running after 10 seconds.
  void TearDown() override { ASSERT_TRUE(StopAllWorkers(std::chrono::seconds(10))); }
  NotifyRecorder recorder;
};

TEST_F(WorkerTest, EndCodeFollowsTheRunAfterNormalEndAndAfterAThrow) {
  for (auto mode : {TestWorker::Mode::Return, TestWorker::Mode::Throw}) {
    // Start returns a shared control that stays usable after the worker ends, so Running can still
    // be asked below.
    auto control = WorkerThread::Start(std::make_unique<TestWorker>(mode));
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(StopAllWorkers(std::chrono::seconds(10)));
    EXPECT_FALSE(control->Running());
  }
  // Each run gives WN_STATUS from Execute, then the end code, then WN_LOG from AfterEnd; DebugLog
  // is off here, so a throw adds nothing. Two runs give six codes.
  const std::vector<int> one_run = {WN_STATUS, kEndCode, WN_LOG};
  std::vector<int> expected = one_run;
  expected.insert(expected.end(), one_run.begin(), one_run.end());
  EXPECT_EQ(recorder.Codes(), expected);
}

// With the debug switch on, what ended a worker is logged before its end code.
TEST_F(WorkerTest, ACaughtExceptionIsLoggedWhileDebugLogIsOn) {
  // The guard resets DebugLog in its destructor, so the switch goes back off even when an ASSERT
  // leaves the block early.
  struct DebugLogOn {
    DebugLogOn() { DebugLog = true; }
    ~DebugLogOn() { DebugLog = false; }
  };
  {
    DebugLogOn debug;
    for (auto mode : {TestWorker::Mode::Throw, TestWorker::Mode::ThrowInt, TestWorker::Mode::Return}) {
      WorkerThread::Start(std::make_unique<TestWorker>(mode));
      ASSERT_TRUE(StopAllWorkers(std::chrono::seconds(10)));
    }
  }
  // Each thrown run adds one WN_LOG between WN_STATUS and the end code, and the Return run adds
  // none: 4 + 4 + 3 = 11 codes.
  EXPECT_EQ(recorder.Codes(), (std::vector<int>{WN_STATUS, WN_LOG, kEndCode, WN_LOG,  // runtime_error
                                                WN_STATUS, WN_LOG, kEndCode, WN_LOG,  // int
                                                WN_STATUS, kEndCode, WN_LOG}));       // no exception
  // The closing lines of AfterEnd carry no text.
  EXPECT_EQ(recorder.Texts(WN_LOG),
            (std::vector<std::string>{"Worker ended by an exception: worker failure", "",
                                      "Worker ended by an exception of unknown type", "", ""}));
}

TEST_F(WorkerTest, RunsOnAFourMebibyteStack) {
  size_t stack_size = 0;
  WorkerThread::Start(std::make_unique<TestWorker>(TestWorker::Mode::Return, &stack_size));
  ASSERT_TRUE(StopAllWorkers(std::chrono::seconds(10)));
  // The check is GE and not EQ because the thread library may round the requested stack size up.
  EXPECT_GE(stack_size, WorkerThread::kStackSize);
}

TEST_F(WorkerTest, StopReachesARunningWorkerAndIsHarmlessAfterItsEnd) {
  auto control = WorkerThread::Start(std::make_unique<TestWorker>(TestWorker::Mode::LoopUntilStopped));
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->Running());
  EXPECT_EQ(RunningWorkerCount(), 1);
  // This makes Terminated() true, so the 500 ms sleep loop in Execute ends after at most one more
  // sleep.
  control->RequestTerminate();
  ASSERT_TRUE(StopAllWorkers(std::chrono::seconds(10)));
  EXPECT_FALSE(control->Running());
  // The control is still held here through its shared_ptr, so the call must be harmless once no
  // worker is behind it.
  control->RequestTerminate();  // the worker is gone; its control is not
  EXPECT_EQ(RunningWorkerCount(), 0);
}

TEST_F(WorkerTest, StopAllEndsEveryWorker) {
  std::vector<std::shared_ptr<WorkerControl>> controls;
  for (int i = 0; i < 5; ++i)
    controls.push_back(WorkerThread::Start(std::make_unique<TestWorker>(TestWorker::Mode::LoopUntilStopped)));
  // No RequestTerminate comes first here, so StopAllWorkers by itself must end workers that loop
  // until stopped.
  EXPECT_TRUE(StopAllWorkers(std::chrono::seconds(10)));
  for (const auto &control : controls) EXPECT_FALSE(control->Running());
  const auto codes = recorder.Codes();
  // Each worker posts exactly one end code, so five workers give 5.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kEndCode), 5);
}

// The window enables a Start button when it applies the end code, so by the
// time the end code is posted the worker must no longer count as running:
// otherwise a Start in that moment is refused while its button is enabled.
// The target looks at the moment of the post itself, in the worker's thread.
TEST(WorkerEndTest, AWorkerCountsAsEndedWhenItsEndCodeIsPosted) {
  class RunningAtEnd : public NotifyTarget {
   public:
    RunningAtEnd(int end_code, std::function<bool()> running) : end_code_(end_code), running_(running) {
      // Registering as the form handle sends posts here instead of to the recorder. The destructor
      // clears the handle so that no later post reaches a destroyed target.
      SetFormHandle(this);
    }
    ~RunningAtEnd() override { SetFormHandle(nullptr); }
    void Post(int code, NotifyPayload) override {
      // running_ runs in the worker's thread at the very moment of the post, not later when the
      // window would apply the code.
      if (code == end_code_) seen.push_back(running_());
    }
    // Written by the worker's thread; read once the worker has ended.
    std::vector<bool> seen;

   private:
    const int end_code_;
    const std::function<bool()> running_;
  };
  // Free loopback ports let both servers bind without clashing, and ScopedSetting puts the old
  // settings back when the test ends.
  const ScopedSetting<std::string> trap_port(TrapPortText, std::to_string(FreeLoopbackPort(SOCK_DGRAM)));
  const ScopedSetting<int32_t> http_port(HttpServerPort, FreeLoopbackPort(SOCK_STREAM));
  std::shared_ptr<WorkerControl> worker;
  struct Kind {
    const char *name;
    int end_code;
    std::function<void()> start, stop;
    std::function<bool()> running;
  } kinds[] = {
      {"worker", kEndCode,
       [&] {
         worker = WorkerThread::Start(std::make_unique<TestWorker>(TestWorker::Mode::LoopUntilStopped));
       },
       [&] { worker->RequestTerminate(); }, [&] { return worker->Running(); }},
      {"trap receiver", WN_TRAP_SERVER_ENDED, [] { ASSERT_TRUE(StartTrapServer()); }, StopTrapServer,
       TrapServerRunning},
      {"push receiver", WN_HTTP_SERVER_ENDED, [] { StartHttpServer(); }, StopHttpServer, HttpServerRunning},
  };
  for (const Kind &kind : kinds) {
    SCOPED_TRACE(kind.name);
    RunningAtEnd target(kind.end_code, kind.running);
    kind.start();
    kind.stop();
    // The servers get 30 seconds, longer than the plain workers get elsewhere.
    ASSERT_TRUE(StopAllWorkers(std::chrono::seconds(30)));
    // {false} means exactly one end code was seen, and at that moment the worker no longer counted
    // as running.
    EXPECT_EQ(target.seen, std::vector<bool>{false});
  }
}

}  // namespace
