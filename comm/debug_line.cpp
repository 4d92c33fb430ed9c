#include "comm/debug_line.h"

#include "comm/notify.h"
#include "comm/settings.h"

void PostDebugLine(const std::string &Line) {
  if (DebugLog) PostTextToForm(Line, WN_LOG);
}
