#!/usr/bin/env bash
# Installs what is missing, builds the engine, the PDF library (when poppler is installed) and
# the sample in Release, and reads the given files (or the sample images and the sample PDF)
# with ReadBarcodes.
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
  # Without the PDF library a PDF answers -10022: the sample PDF only when it was built.
  if [ -e "$build/libBrisel.so" ]; then
    files+=("$root"/samples/images/*.pdf)
  else
    echo "demo: poppler not found, libBrisel.so not built: the PDF sample is left out" >&2
  fi
fi
"$build/samples/ReadBarcodes" "${files[@]}"

# The same files through the Java binding, when a JDK is installed.
if command -v javac >/dev/null && cmake --build "$build" -j "$jobs" --target korvath_java_sample >/dev/null; then
  java -Djava.library.path="$build/java" -cp "$build/java/korvath.jar:$build/java/ReadBarcodesJava.jar" \
    ReadBarcodes "${files[@]}"
fi
