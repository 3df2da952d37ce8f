#!/usr/bin/env bash
# Installs what is missing, builds the engine and the sample in Release, and reads the
# given image files (or the sample images) with ReadBarcodes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVATH_DEMO_BUILD:-$root/build-demo}"
jobs="${KORVATH_JOBS:-$(nproc)}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVATH_BUILD_TESTS=OFF -DKORVATH_BUILD_SAMPLES=ON >/dev/null
cmake --build "$build" -j "$jobs" --target ReadBarcodes

if [ "$#" -gt 0 ]; then
  files=("$@")
else
  files=("$root"/samples/images/*.png)
fi
"$build/samples/ReadBarcodes" "${files[@]}"
