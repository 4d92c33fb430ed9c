// Runs receiver_child (a receiver in a process of its own) as user 65534 in a
// network namespace of its own, where ports below 1024 need the right to bind
// them (containers often drop that), and returns what it printed, one
// notification a line ("code<TAB>text").
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

inline std::vector<std::string> RunReceiverAsOrdinaryUser(const std::vector<std::string> &args) {
  const std::string unshare = FindProgram("unshare");
  const std::string setpriv = FindProgram("setpriv");
  EXPECT_FALSE(unshare.empty() || setpriv.empty()) << "unshare and setpriv (util-linux) are needed";
  std::vector<std::string> argv = {unshare,
                                   "--net",
                                   "--",
                                   "/bin/sh",
                                   "-c",
                                   "echo 1024 > /proc/sys/net/ipv4/ip_unprivileged_port_start && exec \"$@\"",
                                   "sh",
                                   setpriv,
                                   "--reuid=65534",
                                   "--regid=65534",
                                   "--clear-groups"};
  // Under a cross build's emulator, the child runs under it too.
  std::istringstream emulator(CHILD_EMULATOR);
  for (std::string word; emulator >> word;) argv.push_back(word);
  argv.push_back(RECEIVER_CHILD);
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  EXPECT_EQ(RunToEnd(argv, &output), 0) << output;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    lines.push_back(output.substr(start, end - start));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  return lines;
}
