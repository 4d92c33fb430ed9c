// The workers' debug lines: posted to the log only while the Settings menu's
// debug switch (DebugLog) is on.
#pragma once

#include <string>

void PostDebugLine(const std::string &Line);
