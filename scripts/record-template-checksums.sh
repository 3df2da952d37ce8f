#!/bin/sh
# Records the checksums of the templates that the template checksum test reads and writes
# (the fuzz corpus and its seeded random templates) from the build in BUILD_DIR.
# Run it only on a tree whose written templates are known to be right.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
cmake --build "$build" -j "${KORVATH_JOBS:-$(nproc)}" --target test_params
KORVATH_RECORD_CHECKSUMS="$here/tests/data/templates/written-checksums.txt" \
    "$build/tests/test_params" --gtest_filter='TemplateChecksums.*'
