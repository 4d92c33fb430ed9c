// Tests and the workers they start.
//
// A worker counts as not running before it posts its end code, and it may
// post a closing debug line after that; only then does it leave the worker
// registry. A test that starts a worker therefore waits at its end until the
// registry is empty, not for a running flag or an end code: otherwise those
// last posts may reach the next test's target, whose wait for an end code
// then returns on the old worker's.
//
// WorkerLeftBehindCheck makes a test that forgets this visible: installed in
// a test program's main, it fails any test that starts while a worker is
// still registered, and names the test that ran before it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "comm/worker.h"

// Waits until no worker is registered; false when Limit passes first. Limit
// is a guard against a hang, not a speed check.
inline bool WaitForWorkersToLeave(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (RunningWorkerCount() > 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Stops every worker when the scope ends, before the settings of the scope
// that they copied or read are put back: declared after those settings, it
// also ends a worker that a failed check left running.
struct StopWorkersAtScopeEnd {
  ~StopWorkersAtScopeEnd() { StopAllWorkers(std::chrono::seconds(30)); }
};

class WorkerLeftBehindCheck : public ::testing::EmptyTestEventListener {
 public:
  // Registers the check with the test program; call after InitGoogleTest.
  static void Install() { ::testing::UnitTest::GetInstance()->listeners().Append(new WorkerLeftBehindCheck); }

  void OnTestStart(const ::testing::TestInfo &) override {
    const int left = RunningWorkerCount();
    if (left == 0) return;
    // The leftovers go before this test makes its target, so that none of
    // their posts reaches it and no test after it fails for them.
    std::string then = "they left after that";
    if (!WaitForWorkersToLeave()) {
      then = StopAllWorkers(std::chrono::seconds(30)) ? "they were stopped after 60 s"
                                                      : "they were asked to stop and are still there";
    }
    // A fatal failure here keeps the test's body from running.
    FAIL() << left << " worker(s) still registered when this test started, left by "
           << (previous_.empty() ? std::string("no earlier test") : previous_) << "; " << then
           << ". A test that starts a worker waits at its end until none is registered "
              "(WaitForWorkersToLeave()): a worker posts its end code and closing lines before it leaves.";
  }

  void OnTestEnd(const ::testing::TestInfo &test) override {
    previous_ = std::string(test.test_suite_name()) + "." + test.name();
  }

 private:
  std::string previous_;
};
