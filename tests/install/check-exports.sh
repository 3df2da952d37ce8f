#!/usr/bin/env bash
# Fails when the engine library exports anything but the public API: the members of the
# classes declared in include/Korvath.h (with their typeinfo and vtable, should they get
# virtual members), JNI entry points and the linker's own section markers.
# Usage: check-exports.sh LIBRARY PUBLIC_HEADER
set -euo pipefail
lib="$1"
header="$2"

# Classes and member names of the public header, e.g. "CBarcodeReader DecodeFile".
members="$(awk '
  /^class [^;]*\{/ { cls = $0; sub(/[[:space:]]*[:{].*/, "", cls); sub(/.*[[:space:]]/, "", cls); next }
  cls != "" && /^};/ { cls = ""; next }
  cls != "" && (/^[[:space:]]*\/\// || /= *delete/) { next }
  cls != "" && match($0, /~?[A-Za-z_][A-Za-z0-9_]*\(/) { print cls, substr($0, RSTART, RLENGTH - 1) }
' "$header" | sort -u)"
if [ -z "$members" ]; then
  echo "no public class found in $header" >&2
  exit 1
fi

# The C handle functions of the public header, e.g. "QTX_DecodeFile".
cfuncs="$(grep -oE '^KORVATH_API [^(]*[[:space:]*]QTX_[A-Za-z0-9_]+\(' "$header" | grep -oE 'QTX_[A-Za-z0-9_]+' | sort -u)"

symbols="$(nm -D --defined-only --demangle "$lib" | cut -d' ' -f2-)"
count="$(printf '%s\n' "$symbols" | grep -c . || true)"

leaks="$(printf '%s\n' "$symbols" | awk -v members="$members" -v cfuncs_list="$cfuncs" '
  BEGIN {
    n = split(members, rows, "\n")
    for (i = 1; i <= n; i++) {
      split(rows[i], f, " ")
      allowed["velorin::qtx::" f[1] "::" f[2]] = 1
      types["velorin::qtx::" f[1]] = 1
    }
    n = split(cfuncs_list, names, "\n")
    for (i = 1; i <= n; i++) cfuncs[names[i]] = 1
    split("_init _fini _edata _end __bss_start JNI_OnLoad JNI_OnUnload", fixed, " ")
    for (i in fixed) allowed[fixed[i]] = 1
  }
  NF == 0 { next }
  {
    name = substr($0, 3)
    bare = name; sub(/\(.*/, "", bare)
    if (bare in allowed) next
    if (bare ~ /^Java_/) next
    if (bare in cfuncs) next
    rtti = name; sub(/^(typeinfo name for|typeinfo for|vtable for) /, "", rtti)
    if (rtti != name && rtti in types) next
    print
  }')"

echo "$count dynamic symbols in $(basename "$lib")"
if [ -n "$leaks" ]; then
  echo "exported beyond the public API ($(printf '%s\n' "$leaks" | wc -l)):"
  printf '%s\n' "$leaks"
  exit 1
fi

# Every member of the public classes is reachable (a lost export macro shows here).
# The symbol list goes to grep as a here-string: grep -q quits at the first match, and a
# writer on a pipe would then fail with SIGPIPE, which pipefail reports as "not found".
missing="$(printf '%s\n' "$members" | while read -r cls name; do
  grep -qF "velorin::qtx::$cls::$name(" <<<"$symbols" || echo "velorin::qtx::$cls::$name"
done)"
missing="$(printf '%s\n%s' "$missing" "$(printf '%s\n' "$cfuncs" | while read -r name; do
  grep -qxF "T $name" <<<"$symbols" || echo "$name"
done)" | grep .)" || true
if [ -n "$missing" ]; then
  echo "public members missing from the exports:"
  printf '%s\n' "$missing"
  exit 1
fi
