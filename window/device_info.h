// What the Discovery tab makes of a module's answers and addresses; no widgets.
#pragma once

#include <string>

// StatusXmlRequest and ParseDeviceInfo live with the worker that uses them.
#include "comm/device_query.h"

// Url with "user:password@" put after its first "://"; without one it is
// returned unchanged.
std::string InsertCredentials(const std::string &url, const std::string &user, const std::string &password);
