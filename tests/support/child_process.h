// Real peers for tests: child programs (fixture scripts, servers, net-snmp,
// openssl) started from an argument vector, read line by line from their
// standard output or from a file, and stopped by their process id when the
// test is done. Plain POSIX, so any test folder can use them.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
 public:
  // Starts Argv[0] (a full path) with Argv, in the test's environment plus
  // the "NAME=value" entries of Env (they replace variables of that name).
  // Its standard input reads /dev/null. Without an OutputFile its standard
  // output comes to ReadLine and its standard error stays the test's; with
  // one, both go to that file, which is emptied first. Started() tells
  // whether it could be started.
  explicit ChildProcess(const std::vector<std::string> &Argv, const std::string &OutputFile = {},
                        const std::vector<std::string> &Env = {});
  // Stop().
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The next line of its standard output, without the line end; nullopt when
  // Limit passes first or the output ends without one (always, when the
  // output goes to a file).
  std::optional<std::string> ReadLine(std::chrono::milliseconds Limit);

  // True until it has ended (reaping it when it has).
  bool Running();

  // Waits for it to end by itself; sends SIGKILL when it is still there
  // after Limit. Returns its wait status, or -1 when it was never started.
  // Calling it again returns the same status.
  int Wait(std::chrono::milliseconds Limit);

  // Sends SIGTERM, then Wait(Grace).
  int Stop(std::chrono::milliseconds Grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string pending_;
};

// Runs Argv (as ChildProcess does, with Env) to its end, killing it after
// 30 s. Returns its exit code, or -1 when it could not start, was killed or
// ended by a signal. *Output gets its standard output and error.
int RunToEnd(const std::vector<std::string> &Argv, std::string *Output = nullptr,
             const std::vector<std::string> &Env = {});

// Full path of a program found on PATH or in the bin and sbin folders; empty
// when it is not installed.
std::string FindProgram(const std::string &Name);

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

// All bytes of the file at Path; empty when it cannot be read.
std::string ReadWholeFile(const std::string &Path);

// A port that was free a moment ago for TCP and UDP on every interface (so
// on 127.0.0.1 too), for a program that cannot pick its own port and tell it
// (nginx, snmptrapd, the receivers). It lies below the kernel's ephemeral
// range, so no connection of a test running beside this one is given it. 0
// when none could be found. Type is kept for the callers that name it.
uint16_t FreeLoopbackPort(int Type = SOCK_STREAM);

// Waits until 127.0.0.1:Port accepts a TCP connection. Gives up after Limit,
// or as soon as Child (when given) has ended.
bool WaitUntilListening(uint16_t Port, std::chrono::milliseconds Limit, ChildProcess *Child = nullptr);
