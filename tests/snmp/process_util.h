// Child processes, temporary directories and loopback UDP sockets for the
// SNMP tests that talk to real programs (net-snmp, openssl). Plain POSIX, so
// these tests depend on nothing but the codec.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Full path of a program found on PATH or in the sbin folders; empty when missing.
inline std::string FindProgram(const std::string& name)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

// A directory removed with its contents when the object goes.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "snmptest-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Environment of the children: the current one plus extra "NAME=value" entries.
class ChildEnvironment {
public:
    explicit ChildEnvironment(const std::vector<std::string>& extra)
    {
        for (const auto& entry : extra)
            strings_.push_back(entry);
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool overridden = false;
            for (const auto& x : extra)
                overridden = overridden || x.substr(0, x.find('=')) == name;
            if (!overridden)
                strings_.push_back(entry);
        }
        for (auto& s : strings_)
            pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Starts argv[0] with stdout and stderr into outputFile (or /dev/null).
// Returns the pid, or -1.
inline pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& outputFile,
                          const std::vector<std::string>& env = {})
{
    std::vector<char*> args;
    std::vector<std::string> copies(argv);
    for (auto& a : copies)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outputFile.empty() ? "/dev/null" : outputFile;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ChildEnvironment environment(env);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environment.get()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for pid up to timeout; kills it when it overruns. The exit status, or -1.
inline int WaitProcess(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs argv to its end (at most 30 s). The exit status, or -1; output gets
// stdout and stderr.
inline int RunProcess(const std::vector<std::string>& argv, std::string* output = nullptr,
                      const std::vector<std::string>& env = {})
{
    TempDir dir;
    const std::string outFile = dir.file("output");
    const pid_t pid = SpawnProcess(argv, outFile, env);
    if (pid < 0)
        return -1;
    const int status = WaitProcess(pid, std::chrono::seconds(30));
    if (output != nullptr)
        *output = ReadFile(outFile);
    return status;
}

// A long-running child, stopped by its pid when the object goes.
class BackgroundProcess {
public:
    BackgroundProcess() = default;
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    ~BackgroundProcess() { Stop(); }

    bool Start(const std::vector<std::string>& argv, const std::string& outputFile,
               const std::vector<std::string>& env = {})
    {
        pid_ = SpawnProcess(argv, outputFile, env);
        return pid_ > 0;
    }
    bool Running() const
    {
        return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
    }
    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        if (WaitProcess(pid_, std::chrono::seconds(5)) == -1)
            kill(pid_, SIGKILL);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A UDP socket bound to 127.0.0.1 at a port the system picks.
class LoopbackUdp {
public:
    LoopbackUdp()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            socklen_t length = sizeof address;
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin_port);
        }
    }
    ~LoopbackUdp()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    LoopbackUdp(const LoopbackUdp&) = delete;
    LoopbackUdp& operator=(const LoopbackUdp&) = delete;

    uint16_t port() const { return port_; }

    // One datagram, waiting up to timeout; false when none came.
    bool Receive(std::string& datagram, std::chrono::milliseconds timeout)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1)
            return false;
        std::string buffer(65536, '\0');
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0)
            return false;
        datagram.assign(buffer.data(), static_cast<size_t>(n));
        return true;
    }

    bool SendTo(uint16_t port, const std::string& datagram)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
                      sizeof address) == static_cast<ssize_t>(datagram.size());
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};
