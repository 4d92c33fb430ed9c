# Writes the build's date and time as a C++ source, at every build.
#
#   cmake -DOUT=<file.cpp> -P generate_build_stamp.cmake
#
# string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set (a reproducible
# build) and the build clock otherwise; UTC either way, so two machines that
# build the same sources at the same moment write the same stamp. The file is
# only rewritten when the stamp changes, so a fixed SOURCE_DATE_EPOCH rebuilds
# nothing.

if(NOT OUT)
  message(FATAL_ERROR "generate_build_stamp: OUT is not set")
endif()

string(TIMESTAMP date "%Y/%m/%d" UTC)
string(TIMESTAMP time "%H:%M:%S" UTC)

file(WRITE "${OUT}.new" "// Generated at build time by window/generate_build_stamp.cmake.
#include \"window/build_stamp.h\"

const char kBuildDate[] = \"${date}\";
const char kBuildTime[] = \"${time}\";
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
