// Base of the worker threads.
//
// A worker runs on its own thread with a 4 MiB stack and deletes itself when
// its run ends; its end code is then posted last, from its own thread, even
// when the run threw. The GUI thread keeps only a WorkerControl, which outlives
// the worker, so asking a worker that has already ended to stop is harmless.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

class WorkerControl {
 public:
  void RequestTerminate() { terminate_ = true; }
  bool TerminateRequested() const { return terminate_; }
  // False from just before the worker's end code is posted: its thread may
  // still be finishing (a closing debug line), but holds nothing of its kind.
  bool Running() const { return running_; }
  // The flag sockets poll so that a blocking wait ends soon after a stop.
  const std::atomic<bool> *TerminateFlag() const { return &terminate_; }

 private:
  friend class WorkerThread;
  std::atomic<bool> terminate_{false};
  std::atomic<bool> running_{true};
};

class WorkerThread {
 public:
  static constexpr size_t kStackSize = 4 * 1024 * 1024;

  virtual ~WorkerThread() = default;
  WorkerThread(const WorkerThread &) = delete;
  WorkerThread &operator=(const WorkerThread &) = delete;

  // Starts the worker on its own thread and hands it over to that thread.
  // Returns its control, or nullptr when no thread could be created (the end
  // code is then posted at once, as if the run had ended).
  static std::shared_ptr<WorkerControl> Start(std::unique_ptr<WorkerThread> worker);

 protected:
  // EndCode is posted (without payload) once the worker is gone.
  explicit WorkerThread(int EndCode);
  virtual void Execute() = 0;
  // Runs on the worker's thread right after its end code was posted, for a
  // closing debug line; the worker is deleted afterwards.
  virtual void AfterEnd() {}

  bool Terminated() const { return control_->TerminateRequested(); }
  const std::atomic<bool> *TerminateFlag() const { return control_->TerminateFlag(); }
  // Sleeps, but wakes early when a stop is requested.
  void SleepFor(std::chrono::milliseconds duration) const;

 private:
  static void *Run(void *self);
  static void Unregister(const std::shared_ptr<WorkerControl> &control);
  int end_code_;
  std::shared_ptr<WorkerControl> control_;
};

// Asks every running worker to stop and waits up to Limit for all of them to
// end. Returns true when none is left. Used when the program ends.
bool StopAllWorkers(std::chrono::milliseconds Limit);
// Number of workers whose run has not ended yet.
int RunningWorkerCount();
