/*
 * Builds the text naming the Qt version this program was compiled against.
 */
#include "window/version_info_qt.h"

#include <QtGlobal>

#include "window/version_info.h"

// The string literals join at compile time, so this names the Qt used for the build, not the one
// loaded at runtime.
std::string LCLVersionText() { return ShortText("Qt " QT_VERSION_STR); }
