#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, runs every test.
# --clang does the same with clang and its wider undefined-behaviour checks instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVATH_TEST_BUILD:-$root/build-asan}"
jobs="${KORVATH_JOBS:-$(nproc)}"

bash "$root/scripts/check-layers.sh"
bash "$root/scripts/install-deps.sh"

# --clang: instead of the default run, build and run every test with clang's sanitizers in
# build-clang beside the test build. Clang's undefined-behaviour set also checks what gcc's
# lacks, such as loads of enum values outside the enumerators' range.
if [ "${1:-}" = "--clang" ]; then
  clang_build="${KORVATH_CLANG_BUILD:-$(dirname "$build")/build-clang}"
  cmake -S "$root" -B "$clang_build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Check -DKORVATH_SANITIZE=ON -DKORVATH_BUILD_TESTS=ON -DKORVATH_BUILD_SAMPLES=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=enum -fno-sanitize-recover=all" >/dev/null
  cmake --build "$clang_build" -j "$jobs"
  cd "$clang_build"
  exec ctest --output-on-failure -j "$jobs" --timeout 600
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Check -DKORVATH_SANITIZE=ON \
  -DKORVATH_BUILD_TESTS=ON -DKORVATH_BUILD_SAMPLES=ON >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600

# Each test executable whole, its tests in a shuffled order, once. ctest gives every suite a
# process of its own, so a test that depends on what another left in the process (a cache, a
# counter, a reused address) fails only here. The executables share no more than ctest's
# parallel suites do, so they run side by side, the longest first. A failure prints the seed:
# rerun with --gtest_shuffle --gtest_random_seed=SEED.
whole_start=$SECONDS
whole_tests="$PWD/tests"
whole_logs="$PWD/whole-logs"
mkdir -p "$whole_logs"
whole=()
for name in test_reader test_params test_matrix; do
  if [ -x "$whole_tests/$name" ]; then whole+=("$whole_tests/$name"); fi
done
for exe in "$whole_tests"/test_*; do
  if [ ! -f "$exe" ] || [ ! -x "$exe" ]; then continue; fi
  case " ${whole[*]} " in *" $exe "*) ;; *) whole+=("$exe") ;; esac
done
run_whole() {
  local exe="$1" log="$whole_logs/$(basename "$1").log"
  (cd "$whole_tests" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$exe" --gtest_shuffle) >"$log" 2>&1 && return 0
  echo "whole: $(basename "$exe") failed; log: $log" >&2
  grep -E -A4 "Randomizing|Failure|FAILED|ERROR" "$log" | head -n 60 >&2 || true
  return 1
}
export -f run_whole
export whole_tests whole_logs
whole_status=0
printf '%s\n' "${whole[@]}" | xargs -P "$jobs" -I{} bash -c 'run_whole "$1"' _ {} || whole_status=1
echo "whole: ${#whole[@]} test executables shuffled in $((SECONDS - whole_start)) s"
[ "$whole_status" -eq 0 ]

# Every fuzz target in its own clang build (build-fuzz beside the test build): 20 s each, or
# 5 s on machines with fewer than four cores, where the second, instrumented engine build
# already doubles the build time; the targets then still load their seeds and run a little.
# KORVATH_FUZZ_SECONDS sets the time (0 skips it).
fuzz_seconds="${KORVATH_FUZZ_SECONDS:-}"
if [ -z "$fuzz_seconds" ]; then
  if [ "$(nproc)" -ge 4 ]; then fuzz_seconds=20; else fuzz_seconds=5; fi
fi
if [ "$fuzz_seconds" -gt 0 ]; then
  KORVATH_FUZZ_BUILD="${KORVATH_FUZZ_BUILD:-$(dirname "$build")/build-fuzz}" bash "$root/scripts/fuzz.sh" "$fuzz_seconds"
else
  echo "fuzz: skipped (KORVATH_FUZZ_SECONDS=0)"
fi
