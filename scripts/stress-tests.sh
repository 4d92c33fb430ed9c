#!/usr/bin/env bash
# Runs the tests of the existing builds under load, round after round, to
# find tests that hold only on an idle machine. Each round runs the normal
# build (build/) with ctest -j three times the number of cores, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/) with
# ctest -j twice the number of cores, then the threaded tests of the
# ThreadSanitizer build (build-tsan/, the labels comm and format, as test.sh
# runs them) with ctest -j twice the number of cores, in the environment
# scripts/test.sh gives the tests. It builds nothing: build the three folders
# as test.sh does first. Run by hand; it is not part of test.sh.
#
# ctest runs each test in a process of its own, so none of those runs can
# see one test reach into the next (a worker it left posting into the next
# test's target). Each round therefore also runs every test program of the
# normal build whole, all of them side by side, each in a random order with
# a new seed (--gtest_shuffle --gtest_random_seed), leaving out only the tests
# that assert time or memory bounds: those that CTest runs alone (RUN_SERIAL,
# the SERIAL lists of tests/CMakeLists.txt), named in the output.
#
#   bash scripts/stress-tests.sh ROUNDS
#
# Prints after each run the tests that failed (for a whole program, with the
# command that reruns it in the same order), and at the end how often each
# failed; exits non-zero when any test failed in any round. The output of
# every run is kept in STRESS_LOG_DIR (default: a new folder under
# ${TMPDIR:-/tmp}), named <build>-round<n>.log, and whole-<program>-round<n>.log.
set -uo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 ROUNDS   (ROUNDS: a whole number of 1 or more)" >&2
  exit 2
}
[ $# -eq 1 ] || usage
rounds=$1
[[ "$rounds" =~ ^[0-9]+$ ]] && [ "$rounds" -ge 1 ] || usage

cores=$(nproc)
# Folder, ctest -j, and the labels of the tests to run (none: all of them).
builds=("build $((3 * cores))" "build-asan $((2 * cores))" "build-tsan $((2 * cores)) comm|format")

# The builds must be there, with their tests.
missing=0
for entry in "${builds[@]}"; do
  read -r dir jobs label <<<"$entry"
  picks=()
  [ -n "$label" ] && picks=(-L "$label")
  if [ ! -f "$dir/CTestTestfile.cmake" ]; then
    echo "stress-tests: $dir/ is missing or not configured. Build it first, as scripts/test.sh does:" >&2
    missing=1
  elif ! ctest --test-dir "$dir" -N "${picks[@]}" 2>/dev/null | grep -q '^Total Tests: [1-9]'; then
    echo "stress-tests: $dir/ holds no tests${label:+ labelled $label} (configured without -DBUILD_TESTING=ON?). Build it first:" >&2
    missing=1
  else
    continue
  fi
  options=""
  [ "$dir" = build-asan ] && options=" -DSANITIZE=address"
  [ "$dir" = build-tsan ] && options=" -DSANITIZE=thread -DBUILD_WINDOW=OFF"
  echo "  cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON$options" >&2
  echo "  cmake --build $dir" >&2
done
[ "$missing" -eq 0 ] || exit 2

# The environment of scripts/test.sh: no display, sanitizer reports fail.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"

logs=${STRESS_LOG_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/stress-tests.XXXXXX")}
mkdir -p "$logs"
echo "stress-tests: $rounds round(s) on $cores cores; logs in $logs"

# The test programs of build/ as ctest knows them: each program, the folder
# its tests run in, and its tests that CTest runs alone. Whole runs leave
# those out (a gtest filter "-A.b:C.d", or "*" when there are none).
programs=()
declare -A whole_filter=() whole_dir=()
while IFS=$'\t' read -r program dir filter; do
  programs+=("$program")
  whole_filter[$program]=$filter
  whole_dir[$program]=$dir
done < <(ctest --test-dir build --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
programs = {}
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not any(arg.startswith("--gtest_filter=") for arg in command):
        continue  # not a gtest case (the source checks, the Python checks)
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    program = programs.setdefault(command[0], {"dir": properties.get("WORKING_DIRECTORY", "."), "alone": []})
    if properties.get("RUN_SERIAL"):
        program["alone"].append(test["name"])
for name, program in sorted(programs.items()):
    print(name, program["dir"], "-" + ":".join(program["alone"]) if program["alone"] else "*", sep="\t")
')
if [ ${#programs[@]} -eq 0 ]; then
  echo "stress-tests: ctest lists no test program in build/" >&2
  exit 2
fi
for program in "${programs[@]}"; do
  [ "${whole_filter[$program]}" = "*" ] && continue
  echo "  whole $(basename "$program") leaves out (they assert time or memory bounds): ${whole_filter[$program]#-}"
done

declare -A failures_of  # "build test" -> how many rounds it failed in
failed_runs=0
for ((round = 1; round <= rounds; round++)); do
  for entry in "${builds[@]}"; do
    read -r dir jobs label <<<"$entry"
    picks=()
    [ -n "$label" ] && picks=(-L "$label")
    log="$logs/$dir-round$round.log"
    start=$(date +%s)
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "${picks[@]}" >"$log" 2>&1
    status=$?
    seconds=$(($(date +%s) - start))
    # ctest lists what failed after "The following tests FAILED:", one
    # "<number> - <name> (<why>)" a line.
    failed=$(sed -n '/^The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]\+ - \(.*\)$/\1/p')
    if [ "$status" -eq 0 ] && [ -z "$failed" ]; then
      echo "round $round/$rounds $dir (-j $jobs, ${seconds}s): all passed"
      continue
    fi
    failed_runs=$((failed_runs + 1))
    if [ -z "$failed" ]; then
      echo "round $round/$rounds $dir (-j $jobs, ${seconds}s): ctest failed (exit $status), see $log"
      failures_of["$dir (ctest itself)"]=$((${failures_of["$dir (ctest itself)"]:-0} + 1))
      continue
    fi
    echo "round $round/$rounds $dir (-j $jobs, ${seconds}s): FAILED, see $log"
    while IFS= read -r test; do
      echo "    $test"
      name=${test% (*}
      failures_of["$dir $name"]=$((${failures_of["$dir $name"]:-0} + 1))
    done <<<"$failed"
  done

  # Every test program of build/ whole, side by side, each in an order of
  # its own. ctest's 300 s a test does not hold here: a program still running
  # after 30 minutes hangs, and is ended (exit 124, or 137 when it had to be
  # killed) with the test it was in named.
  declare -A seed_of=() pid_of=()
  start=$(date +%s)
  for program in "${programs[@]}"; do
    seed_of[$program]=$(shuf -i 1-99999 -n 1)
    (cd "${whole_dir[$program]}" &&
      exec timeout --kill-after=10 1800 "$program" --gtest_shuffle --gtest_random_seed="${seed_of[$program]}" \
        --gtest_filter="${whole_filter[$program]}") >"$logs/whole-$(basename "$program")-round$round.log" 2>&1 &
    pid_of[$program]=$!
  done
  for program in "${programs[@]}"; do
    wait "${pid_of[$program]}"
    status=$?
    name=$(basename "$program")
    log="$logs/whole-$name-round$round.log"
    # gtest's lines for a failed test: "[  FAILED  ] Suite.Name (N ms)" at its
    # end and "[  FAILED  ] Suite.Name" in the closing list, a parameterized
    # one followed by ", where GetParam() = ...".
    failed=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\).*$/\1/p' "$log" | sort -u)
    if [ "$status" -eq 0 ] && [ -z "$failed" ]; then
      echo "round $round/$rounds whole $name (seed ${seed_of[$program]}): all passed"
      continue
    fi
    failed_runs=$((failed_runs + 1))
    echo "round $round/$rounds whole $name (seed ${seed_of[$program]}): FAILED (exit $status), see $log"
    echo "    rerun: (cd ${whole_dir[$program]} && QT_QPA_PLATFORM=offscreen $program --gtest_shuffle" \
      "--gtest_random_seed=${seed_of[$program]} --gtest_filter='${whole_filter[$program]}')"
    if [ -z "$failed" ]; then
      running=$(sed -n 's/^\[ RUN      \] //p' "$log" | tail -n 1)
      echo "    (no test named: the program itself ended with exit $status${running:+, in $running})"
      failures_of["whole $name (the program itself)"]=$((${failures_of["whole $name (the program itself)"]:-0} + 1))
      continue
    fi
    while IFS= read -r test; do
      echo "    $test"
      failures_of["whole $name $test"]=$((${failures_of["whole $name $test"]:-0} + 1))
    done <<<"$failed"
  done
  echo "round $round/$rounds whole programs side by side: $(($(date +%s) - start))s"
done

echo
echo "stress-tests: summary of $rounds round(s), builds: build (-j $((3 * cores))), build-asan (-j $((2 * cores))), build-tsan (-j $((2 * cores)), labels comm|format), and the ${#programs[@]} test programs of build/ whole, shuffled"
if [ "$failed_runs" -eq 0 ]; then
  echo "  no test failed"
  exit 0
fi
echo "  $failed_runs run(s) with failures; rounds failed in, per test:"
for key in "${!failures_of[@]}"; do echo "    ${failures_of[$key]}  $key"; done | sort -k2
exit 1
