// Real peers for tests: child programs (fixture scripts, HTTP servers) started
// from an argument vector, read line by line from their standard output and
// stopped by their process id when the test is done.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
 public:
  // Starts Argv[0] (a full path) with Argv. Its standard input reads
  // /dev/null, its standard output comes to ReadLine, its standard error
  // stays the test's. Started() tells whether it could be started.
  explicit ChildProcess(const std::vector<std::string> &Argv);
  // Stop().
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The next line of its standard output, without the line end; nullopt when
  // Limit passes first or the output ends without one.
  std::optional<std::string> ReadLine(std::chrono::milliseconds Limit);

  // True until it has ended (reaping it when it has).
  bool Running();

  // Sends SIGTERM, then SIGKILL when it is still there after Grace, and waits
  // for it. Returns its wait status, or -1 when it was never started. Calling
  // it again returns the same status.
  int Stop(std::chrono::milliseconds Grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string pending_;
};

// A directory for one test's files, removed with everything in it when the
// object goes. Path() is empty when it could not be made.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &Path() const { return path_; }
  std::string File(const std::string &Name) const { return path_ + "/" + Name; }

 private:
  std::string path_;
};

// Writes Bytes to Path, replacing the file; false when that failed.
bool WriteWholeFile(const std::string &Path, const std::string &Bytes);

// A TCP port on 127.0.0.1 that was free a moment ago, for a program that
// cannot pick its own port and tell it (nginx). 0 when none could be found.
uint16_t FreeLoopbackPort();

// Waits until 127.0.0.1:Port accepts a TCP connection. Gives up after Limit,
// or as soon as Child (when given) has ended.
bool WaitUntilListening(uint16_t Port, std::chrono::milliseconds Limit, ChildProcess *Child = nullptr);
