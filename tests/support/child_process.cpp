/*
 * Test helpers that spawn programs with posix_spawn, with standard input from /dev/null. Standard
 * output is either piped back for line reading or sent, with standard error, into a file. The
 * other helpers run a program to its end with captured output, locate programs, make scratch
 * directories, read and write whole files, pick free ports below the ephemeral range and poll a
 * TCP port until it accepts. In ChildProcess, pending_ buffers pipe text that holds no complete
 * line yet. The flags reaped_ and status_ keep the single reaped result, so Running, Wait and Stop
 * can be called repeatedly and in any order.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/loopback_peer.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Rounds the remaining time up to whole milliseconds and clamps it to 0..1000, so poll wakes at
// least once a second. For example, 2.3 s left gives 1000, 0.4 ms gives 1, and a passed deadline
// gives 0.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

// The test's environment, with Extra's "NAME=value" entries in place of the
// variables they name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string> &Extra) {
  // A name is the text before the first '='; an entry without '=' is wholly its own name.
  const auto name = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
  // Extra's entries come first, then each inherited variable that no Extra entry names; for
  // example, Extra {"LANG=C"} drops the test's own LANG.
  std::vector<std::string> entries(Extra);
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const bool replaced =
        std::any_of(Extra.begin(), Extra.end(), [&](const std::string &x) { return name(x) == name(entry); });
    if (!replaced) entries.push_back(entry);
  }
  return entries;
}

// Strings as exec takes them: pointers ended by a null pointer.
std::vector<char *> Pointers(std::vector<std::string> &Strings) {
  std::vector<char *> pointers;
  // The pointers point into Strings, so Strings must outlive them and stay unchanged while they
  // are used.
  for (auto &s : Strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &Argv, const std::string &OutputFile,
                           const std::vector<std::string> &Env) {
  // An early return leaves pid_ at -1, so Started() reports false.
  if (Argv.empty()) return;
  int out[2] = {-1, -1};
  // The pipe is made only when no file is given; O_CLOEXEC keeps the parent's ends out of this and
  // any other child.
  if (OutputFile.empty() && pipe2(out, O_CLOEXEC) != 0) return;

  std::vector<std::string> args(Argv);
  std::vector<std::string> env = ChildEnvironment(Env);
  std::vector<char *> arg_pointers = Pointers(args);
  std::vector<char *> env_pointers = Pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child in this order: fd 0 first, then fd 1, then fd 2 copied from the
  // just-opened fd 1.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (OutputFile.empty()) {
    // dup2 clears close-on-exec on the copy, so only fd 1 survives the exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    // Making fd 2 a copy of fd 1 gives both streams one file offset, so their output interleaves
    // rather than overwriting each other.
    posix_spawn_file_actions_addopen(&actions, 1, OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the write end on success and on failure. Once the child exits, read then sees
  // end of file rather than waiting forever.
  if (out[1] >= 0) close(out[1]);
  if (rc != 0) {
    if (out[0] >= 0) close(out[0]);
    return;
  }
  pid_ = pid;
  out_fd_ = out[0];
}

ChildProcess::~ChildProcess() {
  Stop();
  if (out_fd_ >= 0) close(out_fd_);
}

// A line already buffered in pending_ is returned before any poll; the pipe is read only when no
// complete line is waiting.
std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds Limit) {
  const auto deadline = Clock::now() + Limit;
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // Strips a trailing CR, so CRLF output yields the same lines as LF output.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (out_fd_ < 0) return std::nullopt;
    pollfd entry{out_fd_, POLLIN, 0};
    const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
    // EINTR falls through to the deadline check and retries.
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready > 0) {
      char buffer[4096];
      const ssize_t n = read(out_fd_, buffer, sizeof buffer);
      // On end of file or a read error the pipe is closed, and the next pass returns nullopt. A
      // final fragment without a newline stays in pending_ and is never returned.
      if (n == 0 || (n < 0 && errno != EINTR)) {
        close(out_fd_);
        out_fd_ = -1;
        continue;
      }
      if (n > 0) pending_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Reached when poll timed out or was interrupted.
    if (Clock::now() >= deadline) return std::nullopt;
  }
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  // With WNOHANG, 0 means still running. Any other result marks the child reaped, and a waitpid
  // failure stores -1 as its status.
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  reaped_ = true;
  status_ = done == pid_ ? status : -1;
  return false;
}

// Checks Running every 5 ms, and past the deadline sends SIGKILL and blocks in waitpid, retrying
// on EINTR. Once reaped, or when never started, Running is false at once, so the stored status_ is
// returned.
int ChildProcess::Wait(std::chrono::milliseconds Limit) {
  const auto deadline = Clock::now() + Limit;
  while (Running()) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      status_ = status;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

int ChildProcess::Stop(std::chrono::milliseconds Grace) {
  // SIGTERM goes only to a child still running; Wait then escalates to SIGKILL after Grace.
  if (Running()) kill(pid_, SIGTERM);
  return Wait(Grace);
}

int RunToEnd(const std::vector<std::string> &Argv, std::string *Output, const std::vector<std::string> &Env) {
  ScratchDir dir;
  // Output goes to a file in a scratch directory, so the child never blocks on a full pipe while
  // Wait is not reading.
  ChildProcess child(Argv, dir.File("output"), Env);
  if (!child.Started()) return -1;
  const int status = child.Wait(std::chrono::seconds(30));
  if (Output != nullptr) *Output = ReadWholeFile(dir.File("output"));
  // A killed or signalled child fails WIFEXITED and gives -1; a child that calls exit(3) gives 3.
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FindProgram(const std::string &Name) {
  const char *path = std::getenv("PATH");
  // PATH is searched first, then the fixed folders; an unset PATH or an empty entry such as "::"
  // adds nothing.
  std::stringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + Name;
    // The first executable candidate wins, so PATH order decides between duplicates.
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvara-test-XXXXXX").string();
  // mkdtemp fills in the X characters in place; on failure path_ stays empty and File returns "/"
  // followed by the name.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

bool WriteWholeFile(const std::string &Path, const std::string &Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // The stream state reflects both a failed open and a failed write.
  return static_cast<bool>(out);
}

std::string ReadWholeFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream content;
  // When the file cannot be opened, nothing is inserted and the result is empty.
  content << in.rdbuf();
  return content.str();
}

namespace {

// Whether a socket of Type binds to Port on every interface right now.
bool BindsOnAnyAddress(uint16_t Port, int Type) {
  const int fd = socket(AF_INET, Type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(Port);
  // The socket is closed right after the bind test, so the port is released again for the caller.
  const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// The lowest port the kernel hands out to outgoing connections.
int EphemeralPortsStart() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  // Takes the first number in the file; a missing file or a value at or below 2048 falls back to
  // 32768.
  return range >> low && low > 2048 ? low : 32768;
}

}  // namespace

// A port the kernel never gives to another test's connection meanwhile: below
// its ephemeral range, picked at random so that tests running side by side
// seldom pick the same, and free for TCP and UDP on every interface.
uint16_t FreeLoopbackPort(int) {
  // Computed once per process; the local static is initialised once even across threads.
  static const int below = EphemeralPortsStart();
  // Picks from a window of up to 12000 ports below the ephemeral start, but never under 1024; for
  // example, a start of 32768 gives 20768..32767.
  const int lowest = std::max(1024, below - 12000);
  // Each thread seeds its own generator, so concurrent callers share no state.
  thread_local std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(lowest, below - 1);
  // Up to 1000 random tries. A port counts only if both TCP and UDP bind on every interface, and
  // the function returns 0 when all tries fail.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto port = static_cast<uint16_t>(pick(random));
    if (BindsOnAnyAddress(port, SOCK_STREAM) && BindsOnAnyAddress(port, SOCK_DGRAM)) return port;
  }
  return 0;
}

bool WaitUntilListening(uint16_t Port, std::chrono::milliseconds Limit, ChildProcess *Child) {
  const auto deadline = Clock::now() + Limit;
  for (;;) {
    // A fresh socket is made for each attempt, because a socket whose connect failed is not
    // reused.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in address = LoopbackAddress(Port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    if (connected) return true;
    // Stops at once when the watched child has ended, rather than waiting out the full limit.
    if (Child != nullptr && !Child->Running()) return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
