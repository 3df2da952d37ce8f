#!/usr/bin/env bash
# The command line of ReadBarcodes: options, output lines, escapes, pages and exit codes.
# Usage: read-barcodes-options.sh READBARCODES SAMPLE_IMAGES TEST_DATA [pdf]
# (pdf: the PDF library sits beside the engine, so PDF pages are read too)
set -uo pipefail
reader="$1"
images="$2"
data="$3"
with_pdf="${4:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
T=$'\t'
N=$'\n'
failed=0

# run NAME EXIT_CODE STDOUT STDERR ARGS...: STDOUT is the whole expected output ("*" any),
# STDERR a part of the error output ("" none expected).
run() {
  local name="$1" code="$2" out="$3" err="$4"
  shift 4
  local got_out got_err got_code
  got_out="$("$reader" "$@" 2>"$work/stderr")"
  got_code=$?
  got_err="$(cat "$work/stderr")"
  if [ "$got_code" != "$code" ]; then
    echo "$name: exit code $got_code, expected $code"; failed=1
  fi
  if [ "$out" != "*" ] && [ "$got_out" != "$out" ]; then
    printf '%s: output\n%s\nexpected\n%s\n' "$name" "$got_out" "$out"; failed=1
  fi
  if [ -n "$err" ] && [[ "$got_err" != *"$err"* ]]; then
    printf '%s: error output\n%s\nlacks\n%s\n' "$name" "$got_err" "$err"; failed=1
  fi
  if [ -z "$err" ] && [ -n "$got_err" ]; then
    printf '%s: unexpected error output\n%s\n' "$name" "$got_err"; failed=1
  fi
}

qr="$images/qrcode.png"
c128="$images/code128.png"
ctl="$data/samples/control-chars.png"
tif="$data/samples/three-pages.tif"
qr_line="$qr${T}QR_CODE${T}https://example.com/korvath${T}0"

# Usage and refusals: nothing is decoded.
run "help" 0 "*" "" --help
"$reader" --help | grep -q '^Exit codes' || { echo "help: no exit codes"; failed=1; }
"$reader" --help | grep -q -- '--formats LIST' || { echo "help: no --formats"; failed=1; }
run "unknown option" 2 "" "unknown option --bogus" --bogus "$qr"
run "unknown option after a file" 2 "" "unknown option -x" --tsv "$qr" -x
run "option without its value" 2 "" "option needs a value: -t" "$qr" -t
run "formats without its value" 2 "" "option needs a value: --formats" "$qr" --formats
run "no file" 2 "" "no file given" --tsv --bytes
run "unknown format" 2 "" "unknown format NOSUCH" --formats qr_code,nosuch "$qr"
run "empty format list" 2 "" "no format in" --formats , "$qr"

# --formats: names with or without their prefix, in any case, groups 1 and 2 together.
run "formats filter" 0 "$qr_line" "" --tsv --formats qr_code "$c128" "$qr"
run "formats with prefixes" 0 "$c128${T}CODE_128${T}KORVATH-128${T}0" "" --tsv --formats BF_CODE_128,BF2_DOTCODE "$c128" "$qr"
printf '{"Version":"3.0","ImageParameter":{"Name":"o","BarcodeFormatIds":["BF_ONED"]}}\n' >"$work/oned.json"
run "template alone" 0 "" "" --tsv -t "$work/oned.json" "$qr"
run "formats over a template" 0 "$qr_line" "" --tsv -t "$work/oned.json" --formats QR_CODE "$qr"

# Text escapes and bytes: every control character escaped, one line per barcode.
ctl_text='A\\B\tC\nD\rE\x1DF\x1EG\x04H\x7FI'
ctl_hex="415C4209430A440D451D461E4704487F49"
run "tsv escapes" 0 "$ctl${T}QR_CODE${T}$ctl_text${T}0" "" --tsv "$ctl"
run "tsv bytes" 0 "$ctl${T}QR_CODE${T}$ctl_text${T}0${T}$ctl_hex" "" --tsv --bytes "$ctl"
run "default output" 0 "*" "" --bytes "$ctl"
out="$("$reader" --bytes "$ctl")"
[[ "$out" == *"[1] QR_CODE: $ctl_text$N"*"page 0, corners ("*"bytes (17): 41 5C 42 09 43 0A"* ]] ||
  { printf 'default output lacks the escaped text, page or bytes:\n%s\n' "$out"; failed=1; }

# --zones: the located zones the template keeps, also where nothing is decoded.
printf '{"Version":"3.0","ImageParameter":{"Name":"z","TerminatePhase":"TP_BARCODE_LOCALIZED","IntermediateResultTypes":["IRT_TYPED_BARCODE_ZONE"],"IntermediateResultSavingMode":{"Mode":"IRSM_MEMORY"}}}\n' >"$work/zones.json"
out="$("$reader" --tsv --zones -t "$work/zones.json" "$qr")"
[[ "$out" == "$qr${T}#zone${T}67108864${T}0${T}"*" "*" "*" "*" "*" "*" "*" "* ]] && [[ "$out" != *"${T}https://"* ]] ||
  { printf 'zones output:\n%s\n' "$out"; failed=1; }

# Pages of a multi-page TIFF, counted from 0.
run "tiff pages" 0 "$tif${T}QR_CODE${T}TIFF PAGE 0${T}0$N$tif${T}QR_CODE${T}TIFF PAGE 2${T}2" "" --tsv "$tif"
out="$("$reader" "$tif")"
[[ "$out" == *"TIFF PAGE 2$N      page 2, corners"* ]] || { printf 'default output lacks page 2:\n%s\n' "$out"; failed=1; }

# A failed file fails the run (exit 1) but the others are read; after "--" a name starting
# with "-" is a file.
run "missing file" 1 "$qr_line" "$work/none.png: The file is not found. (-10005)" --tsv "$work/none.png" "$qr"
run "file after --" 1 "" "-none.png: The file is not found. (-10005)" --tsv -- -none.png
run "bad template" 1 "" "$work/missing.json: The file is not found. (-10005)" -t "$work/missing.json" "$qr"

if [ "$with_pdf" = pdf ]; then
  pdf="$data/pdf/three-pages.pdf"
  printf '{"Version":"3.0","ImageParameter":{"Name":"r","PDFReadingMode":{"Mode":"PDFRM_RASTER"}}}\n' >"$work/raster.json"
  run "pdf sample" 0 "$images/qrcode-page.pdf${T}QR_CODE${T}Korvath PDF sample${T}0" "" --tsv "$images/qrcode-page.pdf"
  run "pdf pages" 0 "$pdf${T}CODE_128${T}PAGE-ONE${T}0$N$pdf${T}QR_CODE${T}PAGE THREE${T}2" "" --tsv -t "$work/raster.json" "$pdf"
fi
exit $failed
