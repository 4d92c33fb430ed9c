// Lines the workers post to the window's log: debug lines, and the failure
// of a receiver to open its port.
#pragma once

#include <string>

// Posted to the log only while the Settings menu's debug switch (DebugLog) is on.
void PostDebugLine(const std::string &Line);

// "<What> failed with error code: <Error> : <Desc>" to the log and the status
// bar; for EACCES also WN_PORT_NO_PERMISSION, so the window can say why.
void PostPortFailure(const std::string &What, int Error, const std::string &Desc);
