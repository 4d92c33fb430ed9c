/*
 * Forwards worker lines to the window's log: debug lines only while DebugLog is set, port failures
 * always to both log and status bar.
 */
#include "comm/debug_line.h"

#include <cerrno>

#include "comm/notify.h"
#include "comm/settings.h"

void PostDebugLine(const std::string &Line) {
  if (DebugLog) PostTextToForm(Line, WN_LOG);
}

void PostPortFailure(const std::string &What, int Error, const std::string &Desc) {
  const std::string line = What + " failed with error code: " + std::to_string(Error) + " : " + Desc;
  PostTextToForm(line, WN_LOG);
  PostTextToForm(line, WN_STATUS);
  if (Error == EACCES) PostToForm(WN_PORT_NO_PERMISSION);
}
