#include "comm/worker.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "comm/debug_line.h"
#include "comm/notify.h"

namespace {

// Every worker whose run has not ended, for the stop at program end. Never
// destroyed: a worker that outlives main may still unregister itself.
struct Registry {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::shared_ptr<WorkerControl>> running;
};
Registry &registry() {
  static auto *instance = new Registry;
  return *instance;
}

}  // namespace

void WorkerThread::Unregister(const std::shared_ptr<WorkerControl> &control) {
  std::lock_guard lock(registry().mutex);
  control->running_ = false;
  registry().running.erase(control);
  registry().changed.notify_all();
}

WorkerThread::WorkerThread(int EndCode) : end_code_(EndCode), control_(std::make_shared<WorkerControl>()) {}

void WorkerThread::SleepFor(std::chrono::milliseconds duration) const {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (!Terminated()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
}

std::shared_ptr<WorkerControl> WorkerThread::Start(std::unique_ptr<WorkerThread> worker) {
  auto control = worker->control_;
  {
    std::lock_guard lock(registry().mutex);
    registry().running.insert(control);
  }

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  WorkerThread *raw = worker.release();
  const int rc = pthread_create(&thread, &attr, &WorkerThread::Run, raw);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread: report the end at once so the window's state stays right,
    // but never run the worker's body in the caller's thread.
    const int end_code = raw->end_code_;
    delete raw;
    control->running_ = false;
    PostToForm(end_code);
    Unregister(control);
    return nullptr;
  }
  return control;
}

void *WorkerThread::Run(void *self) {
  auto *worker = static_cast<WorkerThread *>(self);
  const int end_code = worker->end_code_;
  auto control = worker->control_;
  // A worker's failure must not take the program down; its end is still
  // reported, and with the debug switch on the log says what ended it.
  try {
    worker->Execute();
  } catch (const std::exception &e) {
    PostDebugLine(std::string("Worker ended by an exception: ") + e.what());
  } catch (...) {
    PostDebugLine("Worker ended by an exception of unknown type");
  }
  // No longer running before the window hears of the end: a Start that the
  // end code enables must find no worker of its kind in the way. What
  // follows touches nothing a new worker of the kind uses.
  control->running_ = false;
  PostToForm(end_code);
  try {
    worker->AfterEnd();
  } catch (...) {
  }
  delete worker;

  Unregister(control);
  return nullptr;
}

bool StopAllWorkers(std::chrono::milliseconds Limit) {
  std::unique_lock lock(registry().mutex);
  for (const auto &control : registry().running) control->RequestTerminate();
  return registry().changed.wait_for(lock, Limit, [] { return registry().running.empty(); });
}

int RunningWorkerCount() {
  std::lock_guard lock(registry().mutex);
  return static_cast<int>(registry().running.size());
}
