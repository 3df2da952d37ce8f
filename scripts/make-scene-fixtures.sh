#!/usr/bin/env bash
# Renders the scenes of tests/data/scenes/: several codes on one page, and a 1D code split by
# a fold, with each symbol's true corners in manifest.txt (name, then one line of corners per
# symbol as make-scene-fixtures prints them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/tests/data/scenes"
mkdir -p "$out"
work="$(mktemp -d)"
tool="$work/make-scene-fixtures"
g++ -O2 -std=c++17 -o "$tool" "$root/scripts/make-scene-fixtures.cpp" -I"$root/scripts" -I/usr/include/opencv4 \
    -lopencv_imgproc -lopencv_core -lpng
zint -b CODE128 -d "KORVATH-128" --dump > "$work/c128.txt"
zint -b QRCODE -d "Korvath scene QR" --dump > "$work/qr.txt"
zint -b DATAMATRIX -d "Korvath DM" --square --dump > "$work/dm.txt"
zint -b CODE128 -d "FOLD-128" --dump > "$work/fold.txt"
c128w=$(zint -b CODE128 -d "KORVATH-128" --dump | tr -d ' \n' | wc -c); c128w=$((c128w * 4))
dmw=$(wc -l < "$work/dm.txt")
foldw=$(tr -d ' \n' < "$work/fold.txt" | wc -c); foldw=$((foldw * 4))
manifest="$out/manifest.txt"
: > "$manifest"
{
  echo "mixed"
  "$tool" "$out/mixed.png" 760 420 \
    symbol "$work/c128.txt" "$c128w" 40 60 2 0 50 \
    symbol "$work/qr.txt" 21 480 50 6 0 0 \
    symbol "$work/dm.txt" "$dmw" 200 240 8 0 0
  echo "fold"
  "$tool" "$out/fold.png" 420 300 \
    symbol "$work/fold.txt" "$foldw" 40 40 2 0 100 \
    fold 140 3 4
} >> "$manifest"
rm -rf "$work"
