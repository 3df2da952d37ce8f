#!/usr/bin/env bash
# Installs a build into a fresh prefix and builds the consumer program against it twice,
# through find_package(Korvath) and through pkg-config, and a C program over the handle
# functions; all of them must run.
# Usage: check-install.sh BUILD_DIR CXX_COMPILER VERSION
set -euo pipefail
build="$1"
cxx="$2"
version="$3"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "$build/install-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

# The consumer sees the installed tree only; its warnings would come from the public headers.
cmake -S "$here/consumer" -B "$work/cmake" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/cmake" >/dev/null

pc="$(find "$prefix" -name korvath.pc)"
export PKG_CONFIG_PATH="$(dirname "$pc")"
libdir="$(pkg-config --variable=libdir korvath)"
# shellcheck disable=SC2046  # pkg-config prints several words
"$cxx" -Wall -Wextra -Werror $(pkg-config --cflags korvath) "$here/consumer/main.cpp" \
  -o "$work/consumer-pc" $(pkg-config --libs korvath) -Wl,-rpath,"$libdir"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags korvath) "$here/consumer/main.c" \
  -o "$work/consumer-c" $(pkg-config --libs korvath) -Wl,-rpath,"$libdir"

status=0
for program in "$work/cmake/consumer" "$work/consumer-pc" "$work/consumer-c"; do
  out="$("$program")" || { echo "$program failed: $out"; status=1; continue; }
  echo "$(basename "$program"): $out"
  case "$out" in
    "$version"*"|"?*) ;;
    *) echo "expected the version $version and an error text"; status=1 ;;
  esac
done
exit $status
