#!/usr/bin/env bash
# The engine opens libBrisel.so from its own directory only: a copy of the engine in a folder
# without it answers -10022 for a PDF (even with the library in the executable's folder or on
# the search path); once the library sits beside that copy, the PDF decodes.
# Usage: check-pdf-library.sh READBARCODES ENGINE_LIBRARY BRISEL_LIBRARY PDF
set -euo pipefail
reader="$1"
engine="$2"
brisel="$3"
pdf="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/engine" "$work/elsewhere"
cp "$engine" "$work/engine/"
cp "$brisel" "$work/elsewhere/"

# LD_LIBRARY_PATH comes before the reader's run path, so the copy is the engine that runs.
out="$(LD_LIBRARY_PATH="$work/engine:$work/elsewhere" "$reader" "$pdf" 2>&1 || true)"
case "$out" in
  *"(-10022)"*) echo "without the library: $out" ;;
  *) echo "expected -10022 without libBrisel.so beside the engine, got: $out"; exit 1 ;;
esac

cp "$brisel" "$work/engine/"
out="$(LD_LIBRARY_PATH="$work/engine" "$reader" --tsv "$pdf" 2>&1)"
case "$out" in
  *"QR_CODE"*) echo "with the library: $out" ;;
  *) echo "expected the QR code once libBrisel.so is beside the engine, got: $out"; exit 1 ;;
esac
