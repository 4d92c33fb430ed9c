#!/usr/bin/env bash
# Builds the SNMP codec's libFuzzer targets with clang (ASan + UBSan) in
# build-fuzz and runs each for a bounded time from the seed corpus in
# tests/fuzz/corpus. Exits non-zero when a fuzzer finds a crash, a leak or
# undefined behaviour; the input that did it is kept in build-fuzz/artifacts.
#
#   FUZZ_SECONDS   time per fuzzer (default 60)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-60}

if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "run-fuzzers: clang/clang++ not found, so no libFuzzer; the fuzzers are not run."
  exit 0
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_WINDOW=OFF -DBUILD_FUZZERS=ON -DSANITIZE=address >/dev/null
cmake --build "$build" -j4 --target fuzz_decode_message fuzz_dump_ber

for fuzzer in fuzz_decode_message fuzz_dump_ber; do
  # New inputs go to a work corpus in the build folder; the seeds stay as they are.
  corpus="$build/corpus/$fuzzer"
  artifacts="$build/artifacts/$fuzzer"
  mkdir -p "$corpus" "$artifacts"
  echo "run-fuzzers: $fuzzer for ${seconds}s"
  "$build/tests/fuzz/$fuzzer" "$corpus" "$root/tests/fuzz/corpus/snmp" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=4096 -timeout=10 \
    -artifact_prefix="$artifacts/" -print_final_stats=1
done
echo "run-fuzzers: no crash"
