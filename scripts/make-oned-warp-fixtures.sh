#!/usr/bin/env bash
# Renders the warped 1D fixtures of tests/data/onedwarp/: zint Code 128, EAN-13 and ITF
# symbols at 2-3 px a module, turned by 0-170 degrees, up to 10 % perspective, some with a
# frame line beside the code, on a grey page. manifest.txt lists per image: name, symbology,
# expected text (hex), angle, then the area's corners and the bar segments the lines mode
# would give (see make-oned-warp-fixtures.cpp).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/tests/data/onedwarp"
mkdir -p "$out"
tool="$(mktemp -d)/make-oned-warp-fixtures"
g++ -O2 -std=c++17 -o "$tool" "$root/scripts/make-oned-warp-fixtures.cpp" -I/usr/include/opencv4 \
    -lopencv_imgproc -lopencv_core -lz
manifest="$out/manifest.txt"
: > "$manifest"

# name symbology zint-type text module angle perspective frame
fixture() {
  local name=$1 symbology=$2 type=$3 text=$4 module=$5 angle=$6 perspective=$7 frame=$8
  local rest
  rest=$(zint -b "$type" --dump -d "$text" | "$tool" "$module" "$angle" "$perspective" "$frame" "$out/$name.png")
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$symbology" "$(printf '%s' "$text" | xxd -p | tr -d '\n')" "$angle" \
    "${rest# }" >> "$manifest"
}

# The turns and tilts every symbology goes through: angle perspective module frame, and
# which of the symbology's two texts it carries.
warps=(
  "0 0 3 0 1"
  "20 0.05 2.5 0 1"
  "45 0.1 3 0 2"
  "90 0 2 0 1"
  "120 0.08 3 0 2"
  "170 0.03 2.5 0 1"
  "150 0.1 2 0 2"
  "30 0 3 1 1"
  "0 0 3 1 1"
)
declare -A types=([code128]=20 [ean13]=13 [itf]=3)
declare -A first=([code128]="AB" [ean13]="5901234123457" [itf]="12345670")
declare -A second=([code128]="Hello, World!" [ean13]="4006381333931" [itf]="0042")
for symbology in code128 ean13 itf; do
  for w in "${warps[@]}"; do
    read -r angle perspective module frame which <<< "$w"
    text=${first[$symbology]}
    [ "$which" = 2 ] && text=${second[$symbology]}
    name="$symbology-a$angle-p${perspective/./}-m${module/./}"
    [ "$frame" = 1 ] && name="$name-frame"
    fixture "$name" "$symbology" "${types[$symbology]}" "$text" "$module" "$angle" "$perspective" "$frame"
  done
done
# Turned without perspective, for the failure cases.
fixture code128-a120-p0-m3 code128 20 "AB" 3 120 0 0
fixture code128-a30-p0-m3 code128 20 "AB" 3 30 0 0
