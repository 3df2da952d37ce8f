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

# Every fuzz target for 20 s, in its own clang build (build-fuzz beside the test build). The
# second, instrumented engine build doubles the build time, so machines with fewer than four
# cores leave it out (the kept fuzz findings are replayed by ctest above either way); set
# KORVATH_FUZZ_SECONDS to force it (0 skips it anywhere).
fuzz_seconds="${KORVATH_FUZZ_SECONDS:-}"
if [ -z "$fuzz_seconds" ]; then
  if [ "$(nproc)" -ge 4 ]; then fuzz_seconds=20; else fuzz_seconds=0; fi
fi
if [ "$fuzz_seconds" -gt 0 ]; then
  KORVATH_FUZZ_BUILD="${KORVATH_FUZZ_BUILD:-$(dirname "$build")/build-fuzz}" bash "$root/scripts/fuzz.sh" "$fuzz_seconds"
else
  echo "fuzz: skipped on $(nproc) cores (KORVATH_FUZZ_SECONDS=20 bash scripts/test.sh runs it)"
fi
