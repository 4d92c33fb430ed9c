// The toolkit's part of the About box's build texts. Apart from
// version_info.h because it needs Qt's headers and the reader must not.
#pragma once

#include <string>

// "Qt 6.4.2": the Qt the program was compiled against.
std::string LCLVersionText();
