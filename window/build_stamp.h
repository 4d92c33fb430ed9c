// When the program was built, written by window/generate_build_stamp.cmake
// at every build (the compiler's __DATE__ would differ in form and make the
// build unreproducible).
#pragma once

// "yyyy/mm/dd", UTC.
extern const char kBuildDate[];
// "hh:mm:ss", UTC.
extern const char kBuildTime[];
