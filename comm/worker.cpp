#include "comm/worker.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "comm/notify.h"

namespace {

// Every worker whose run has not ended, for the stop at program end.
std::mutex registry_mutex;
std::condition_variable registry_changed;
std::set<std::shared_ptr<WorkerControl>> *running_workers() {
  // Never destroyed: a worker that outlives main may still unregister itself.
  static auto *workers = new std::set<std::shared_ptr<WorkerControl>>;
  return workers;
}

}  // namespace

WorkerThread::WorkerThread(int EndCode)
    : end_code_(EndCode), control_(std::make_shared<WorkerControl>()) {}

void WorkerThread::SleepFor(std::chrono::milliseconds duration) const {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (!Terminated()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        until - now, std::chrono::milliseconds(20)));
  }
}

std::shared_ptr<WorkerControl> WorkerThread::Start(std::unique_ptr<WorkerThread> worker) {
  auto control = worker->control_;
  {
    std::lock_guard lock(registry_mutex);
    running_workers()->insert(control);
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
    // Behave as a run that ended at once, so the window's state stays right.
    Run(raw);
    return nullptr;
  }
  return control;
}

void *WorkerThread::Run(void *self) {
  auto *worker = static_cast<WorkerThread *>(self);
  const int end_code = worker->end_code_;
  auto control = worker->control_;
  try {
    worker->Execute();
  } catch (...) {
    // A worker's failure must not take the program down; its end is still reported.
  }
  PostToForm(end_code);
  try {
    worker->AfterEnd();
  } catch (...) {
  }
  delete worker;

  std::lock_guard lock(registry_mutex);
  control->running_ = false;
  running_workers()->erase(control);
  registry_changed.notify_all();
  return nullptr;
}

bool StopAllWorkers(std::chrono::milliseconds Limit) {
  std::unique_lock lock(registry_mutex);
  for (const auto &control : *running_workers()) control->RequestTerminate();
  return registry_changed.wait_for(lock, Limit, [] { return running_workers()->empty(); });
}

int RunningWorkerCount() {
  std::lock_guard lock(registry_mutex);
  return static_cast<int>(running_workers()->size());
}
