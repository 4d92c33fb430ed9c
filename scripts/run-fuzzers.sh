#!/usr/bin/env bash
# Builds the libFuzzer targets of the SNMP codec and of the version record's
# reader with clang (ASan + UBSan) in build-fuzz and runs each for a bounded
# time from its seeds: tests/fuzz/corpus/snmp for the codec, the program's
# own record (taken from the fuzzer's file with objcopy) for the reader. Exits non-zero when a fuzzer finds a crash, a leak or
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
cmake --build "$build" -j4 --target fuzz_decode_message fuzz_dump_ber fuzz_version_record

version_seeds="$build/seeds/version"
mkdir -p "$version_seeds"
objcopy -O binary --only-section=kelvara_version "$build/tests/fuzz/fuzz_version_record" "$version_seeds/record.bin"

for fuzzer in fuzz_decode_message fuzz_dump_ber fuzz_version_record; do
  # New inputs go to a work corpus in the build folder; the seeds stay as they are.
  corpus="$build/corpus/$fuzzer"
  artifacts="$build/artifacts/$fuzzer"
  if [ "$fuzzer" = fuzz_version_record ]; then seeds="$version_seeds"; else seeds="$root/tests/fuzz/corpus/snmp"; fi
  mkdir -p "$corpus" "$artifacts"
  echo "run-fuzzers: $fuzzer for ${seconds}s"
  "$build/tests/fuzz/$fuzzer" "$corpus" "$seeds" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=4096 -timeout=10 \
    -artifact_prefix="$artifacts/" -print_final_stats=1
done
echo "run-fuzzers: no crash"
