#!/usr/bin/env bash
# Renders the sample images of samples/images/ with zint (a few common symbologies) and the
# PDF sample (a page holding a QR code as an image).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/samples/images"
mkdir -p "$out"
command -v zint >/dev/null || { echo "zint is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

zint -b CODE128 --quietzones --scale=2 -d "KORVATH-128" -o "$out/code128.png"
zint -b EANX --quietzones --scale=2 -d "5901234123457" -o "$out/ean13.png"
zint -b QRCODE --quietzones --scale=4 -d "https://example.com/korvath" -o "$out/qrcode.png"
zint -b DATAMATRIX --quietzones --scale=4 -d "Korvath DataMatrix" -o "$out/datamatrix.png"
zint -b PDF417 --quietzones --scale=2 --cols=4 -d "Korvath PDF417 sample" -o "$out/pdf417.png"
python3 "$root/scripts/make-pdf-fixtures.py" --sample "$out/qrcode-page.pdf"
