#!/usr/bin/env bash
# Renders the locator fixtures of tests/data/locate/: zint symbols drawn as
# binary images, rotated and warped, with their true points in manifest.txt
# (name, module size in pixels, then the points make-locate-fixtures prints).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/tests/data/locate"
mkdir -p "$out"
tool="$(mktemp -d)/make-locate-fixtures"
g++ -O2 -std=c++17 -o "$tool" "$root/scripts/make-locate-fixtures.cpp" -I/usr/include/opencv4 -lopencv_imgproc -lopencv_core
manifest="$out/manifest.txt"
: > "$manifest"

# name version scale angle perspective text
qr() {
  local name=$1 version=$2 scale=$3 angle=$4 persp=$5 text=$6
  local width=$((17 + 4 * version))
  local points
  points=$(zint -b QRCODE --vers="$version" -d "$text" --dump | "$tool" "$width" "$scale" "$angle" "$persp" "$out/$name.pbm")
  echo "$name $scale $points" >> "$manifest"
}

qr qr_v1_a0 1 4 0 0 "Korvath"
qr qr_v2_a20 2 4 20 0 "Korvath locators"
qr qr_v4_a45 4 3 45 0 "Korvath finder patterns at any angle"
qr qr_v7_persp 7 3 8 1 "Korvath perspective fixture with version seven"
qr qr_v10_a33 10 3 33 0 "Korvath version ten fixture, rotated by thirty-three degrees for the locator tests"

# DataMatrix (square; the tool takes the width from the row count).
dm() {
  local name=$1 scale=$2 angle=$3 text=$4
  local points
  points=$(zint -b DATAMATRIX --square -d "$text" --dump | "$tool" 0 "$scale" "$angle" 0 "$out/$name.pbm")
  echo "$name $scale $points" >> "$manifest"
}

dm dm_a0 4 0 "Korvath DataMatrix"
dm dm_a30 4 30 "Korvath DataMatrix turned"
