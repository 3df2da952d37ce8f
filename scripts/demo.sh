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

# The same files through the Java binding, when a JDK is installed.
if command -v javac >/dev/null && cmake --build "$build" -j "$jobs" --target korvath_java_sample >/dev/null; then
  java -Djava.library.path="$build/java" -cp "$build/java/korvath.jar:$build/java/ReadBarcodesJava.jar" \
    ReadBarcodes "${files[@]}"
fi
