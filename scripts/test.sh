#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVATH_TEST_BUILD:-$root/build-asan}"
jobs="${KORVATH_JOBS:-$(nproc)}"

bash "$root/scripts/check-layers.sh"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Check -DKORVATH_SANITIZE=ON \
  -DKORVATH_BUILD_TESTS=ON -DKORVATH_BUILD_SAMPLES=ON >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600

# Every fuzz target for 20 s, in its own clang build (build-fuzz beside the test build).
KORVATH_FUZZ_BUILD="${KORVATH_FUZZ_BUILD:-$(dirname "$build")/build-fuzz}" bash "$root/scripts/fuzz.sh" 20
