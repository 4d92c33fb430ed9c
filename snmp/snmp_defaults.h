// Default SNMP communities. Defined once here; the record's Reset and the
// window's start values both read them.
#pragma once

#include <string>

// Community of GetRequests and of every record after Reset.
inline const std::string &DefaultReadCommunity() {
  static const std::string community = "mardel";
  return community;
}

// Community of SetRequests.
inline const std::string &DefaultWriteCommunity() {
  static const std::string community = "tolvern";
  return community;
}
