#!/usr/bin/env bash
# Renders the bound-detector fixtures of tests/data/bounds/: zint symbols drawn
# as binary PNGs, turned and keystoned with OpenCV, with the warped corners of
# each symbol's true border in manifest.txt (name, family group, module size in
# pixels, then the four corners clockwise from the symbol's top left).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/tests/data/bounds"
mkdir -p "$out"
tool="$(mktemp -d)/make-bound-fixtures"
g++ -O2 -std=c++17 -o "$tool" "$root/scripts/make-bound-fixtures.cpp" -I/usr/include/opencv4 \
    -lopencv_imgproc -lopencv_core -lz
manifest="$out/manifest.txt"
: > "$manifest"

# name group kind scale angle keystone barheight zint-arguments...
fixture() {
  local name=$1 group=$2 kind=$3 scale=$4 angle=$5 keystone=$6 bar=$7
  shift 7
  local points
  points=$(zint "$@" --dump | "$tool" "$kind" "$scale" "$angle" "$keystone" "$bar" "$out/$name.png")
  echo "$name $group $scale $points" >> "$manifest"
}

fixture qr_v2 8 2 4 7 0.03 0 -b QRCODE --vers=2 -d "Korvath bounds"
fixture dm_16 4 2 5 -9 0.02 0 -b DATAMATRIX --square -d "Korvath 16"
fixture code128 1 1 2 4 0.02 70 -b CODE128 -d "Korvath-128"
fixture ean13 1 1 2 -6 0.0 60 -b EANX -d "590123412345"
