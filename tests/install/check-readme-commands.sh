#!/usr/bin/env bash
# Runs the README's install-and-consume commands exactly as written, so that they cannot drift
# from what works. Every README section between "<!-- begin run: NAME" and "<!-- end run: NAME -->"
# is taken in order: a fenced block is written to the file named (in backquotes) at the end of
# the last text line before it that ends with ":", and each line indented by four spaces is a
# command. The commands run with bash -e in a scratch folder that stands for the repository root
# (build/ is the given build, samples/ the repository's) and with HOME inside it.
# Usage: check-readme-commands.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
work="$(mktemp -d "$build/readme-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT
ln -s "$build" "$work/build"
ln -s "$source/samples" "$work/samples"
mkdir "$work/home"

awk -v work="$work" '
  /^<!-- begin run: / { inside = 1; next }
  /^<!-- end run: /   { inside = 0; next }
  fence && /^```/ { fence = 0; if (inside) close(file); next }
  fence { if (inside) print > file; next }
  /^```/ {
    fence = 1
    if (!inside) next
    if (name == "") { print "README: a block without a file name before it" > "/dev/stderr"; exit 1 }
    file = work "/" name
    system("mkdir -p \"$(dirname \"" file "\")\"")
    printf "" > file
    next
  }
  inside && /^    / { print substr($0, 5) > (work "/commands.sh"); next }
  /:$/ {
    name = ""
    line = $0
    while (match(line, /`[^`]+`/)) { name = substr(line, RSTART + 1, RLENGTH - 2); line = substr(line, RSTART + RLENGTH) }
  }
' "$source/README.md"

[ -s "$work/commands.sh" ] || { echo "no commands found in the README"; exit 1; }
echo "--- the README's commands:"
cat "$work/commands.sh"
echo "---"
out="$(cd "$work" && HOME="$work/home" bash -euo pipefail commands.sh 2>&1)" || {
  printf '%s\nthe README commands failed\n' "$out"
  exit 1
}
printf '%s\n' "$out"

# Each of the three builds of the program reads the QR sample; the template reads both samples.
status=0
qr_reads="$(grep -c '^QR_CODE: https://example.com/korvath$' <<<"$out" || true)"
[ "$qr_reads" -ge 3 ] || { echo "expected the QR sample read by each program, got $qr_reads reads"; status=1; }
grep -q 'DATAMATRIX: Korvath DataMatrix' <<<"$out" || { echo "the template example did not read the DataMatrix"; status=1; }
exit $status
