#!/usr/bin/env bash
# Writes tests/data/templates/default-settings-v3.json: the settings of a new reader as the
# engine's template writer prints them. Review the diff before committing a new version.
# Usage: make-template-golden.sh [BUILD_DIR]   (a build that holds libKorvathx64.so)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat > "$work/golden.cpp" <<'CPP'
#include <cstdio>
#include "Korvath.h"
int main() {
    velorin::qtx::CBarcodeReader reader;
    char* text = nullptr;
    if (reader.OutputSettingsToNewString(&text, "") != 0) return 1;
    std::fputs(text, stdout);
    velorin::qtx::CBarcodeReader::ReleaseSettingsString(&text);
    return 0;
}
CPP
# A sanitizer build's library needs the runtime in the program too.
flags=()
if grep -q '^KORVATH_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  flags=(-fsanitize=address,undefined)
fi
"${CXX:-c++}" "${flags[@]}" -I"$root/include" "$work/golden.cpp" -L"$build" -lKorvathx64 -Wl,-rpath,"$build" \
  -o "$work/golden"
"$work/golden" > "$root/tests/data/templates/default-settings-v3.json"
