#!/usr/bin/env bash
# Runs a ReadBarcodes sample (the C++ one or the Java one, given as the command) over every
# shipped sample image and fails unless each image yields at least one barcode.
set -uo pipefail
dir=$1; shift
images=("$dir"/*.png)
out=$("$@" "${images[@]}")
status=$?
printf '%s\n' "$out"
[ "$status" -eq 0 ] || { echo "the sample exited with $status" >&2; exit 1; }
failed=0
for f in "${images[@]}"; do
  line=$(grep -F -- "$f: " <<<"$out" | head -n 1)
  if ! [[ $line =~ :\ [1-9][0-9]*\ barcode ]]; then
    echo "no barcode read from $f" >&2
    failed=1
  fi
done
exit $failed
