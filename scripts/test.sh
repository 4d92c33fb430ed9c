#!/usr/bin/env bash
# Installs what is missing (the test peers included), builds, and runs every
# test: a normal build with the layering and format checks, the README's
# install command after a build as scripts/run.sh makes it, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, a ThreadSanitizer build
# of the tests that run threads, the fuzzers for a bounded time, the armhf
# build under emulation, and both Debian packages.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Sanitizer reports fail the run; leaks included.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"

build_and_test() {
  local dir=$1 label=$2
  shift 2
  echo "=== $dir ==="
  # BUILD_TESTING said out loud: run.sh leaves it off in build/.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  if [ -n "$label" ]; then
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" -L "$label"
  else
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
  fi
}

build_and_test build ""
bash scripts/test-install.sh  # the README's install command after the run command's build
build_and_test build-asan "" -DSANITIZE=address
# Qt's own locking is invisible to TSan, so the threaded tests run without the window.
build_and_test build-tsan "comm|format" -DSANITIZE=thread -DBUILD_WINDOW=OFF

if [ -x scripts/run-fuzzers.sh ]; then
  bash scripts/run-fuzzers.sh
fi
bash scripts/test-armhf.sh    # armhf cross build, its tests under qemu-arm
bash scripts/test-package.sh  # both .deb packages: lintian, install, start
echo "All test builds passed."
