#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) outside the source
# tree and runs each for a bounded time from its seeds: tests/fuzz/corpus/<set>
# for the decoders, the program's own record (taken from the fuzzer's file
# with objcopy) for the version record's reader. Exits non-zero when a fuzzer
# finds a crash, a leak or undefined behaviour; the input that did it is kept
# in the build folder's artifacts/<fuzzer>.
#
#   FUZZ_SECONDS    time per fuzzer (default 20: all targets together stay
#                   within about three minutes)
#   FUZZ_BUILD_DIR  the build folder (default: a folder of this checkout's
#                   own under ${TMPDIR:-/tmp})
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-${TMPDIR:-/tmp}/kelvara-fuzz-$(printf '%s' "$root" | md5sum | cut -c1-12)}
seconds=${FUZZ_SECONDS:-20}

if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "run-fuzzers: clang/clang++ not found, so no libFuzzer; the fuzzers are not run."
  exit 0
fi

# Each fuzzer, its seed set and its largest input. The SNMP decoder takes
# whole datagrams: 65,507 bytes is the largest UDP payload over IPv4.
fuzzers=(
  "fuzz_decode_message snmp 65507"
  "fuzz_decode_plain snmp 4096"
  "fuzz_dump_ber snmp 4096"
  "fuzz_version_record version 4096"
  "fuzz_discovery_reply discovery 4096"
  "fuzz_decode_chunked chunked 4096"
  "fuzz_modbus_reply modbus 263"
  "fuzz_status_xml status_xml 4096"
)
targets=()
for entry in "${fuzzers[@]}"; do targets+=("${entry%% *}"); done

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_WINDOW=OFF -DBUILD_FUZZERS=ON -DSANITIZE=address >/dev/null
cmake --build "$build" -j4 --target "${targets[@]}"

version_seeds="$build/seeds/version"
mkdir -p "$version_seeds"
objcopy -O binary --only-section=kelvara_version "$build/tests/fuzz/fuzz_version_record" "$version_seeds/record.bin"

for entry in "${fuzzers[@]}"; do
  read -r fuzzer set max_len <<<"$entry"
  # New inputs go to a work corpus in the build folder; the seeds stay as they are.
  corpus="$build/corpus/$fuzzer"
  artifacts="$build/artifacts/$fuzzer"
  if [ "$set" = version ]; then seeds="$version_seeds"; else seeds="$root/tests/fuzz/corpus/$set"; fi
  mkdir -p "$corpus" "$artifacts"
  echo "run-fuzzers: $fuzzer for ${seconds}s"
  "$build/tests/fuzz/$fuzzer" "$corpus" "$seeds" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -max_len="$max_len" -timeout=10 \
    -artifact_prefix="$artifacts/" -print_final_stats=1
done
echo "run-fuzzers: no crash"
