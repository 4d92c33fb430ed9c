# Cross build for 32-bit ARM hard-float (Debian's armhf) with Debian's own
# cross toolchain (crossbuild-essential-armhf) and the armhf libraries
# installed through multiarch (dpkg --add-architecture armhf).
#
#   cmake -S . -B build-armhf -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
#
# Only the compiler is named: no -march, -mfpu or -D flags, so the
# compiler's own macros (__arm__, __SIZEOF_POINTER__, __ARM_PCS_VFP ...)
# describe Debian's armhf baseline as they would on the target itself.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(KELVARA_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${KELVARA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KELVARA_CROSS_TRIPLE}-g++)

# Multiarch: the armhf libraries live in /usr/lib/arm-linux-gnueabihf and
# their CMake packages below it; the headers are shared in /usr/include.
set(CMAKE_LIBRARY_ARCHITECTURE ${KELVARA_CROSS_TRIPLE})
set(PKG_CONFIG_EXECUTABLE ${KELVARA_CROSS_TRIPLE}-pkg-config CACHE FILEPATH "")

# Keep the native (x86-64) libraries out of every search.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu
    /usr/lib/x86_64-linux-gnu/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Qt's code generators (moc, uic, rcc) are the native ones.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Test programs run under user-mode emulation: test discovery at build time
# and every ctest run go through qemu-arm. The target's loader and C library
# are the multiarch ones (libc6:armhf, /lib/ld-linux-armhf.so.3), the same
# build as every other armhf library here. "-L /" says so and overrides a
# QEMU_LD_PREFIX from the environment: /usr/arm-linux-gnueabihf holds the
# cross toolchain's own, older glibc build, whose loader beside the
# multiarch libc.so.6 crashes the first thread a program starts.
find_program(KELVARA_QEMU_ARM qemu-arm)
if(KELVARA_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVARA_QEMU_ARM} -L /)
endif()
