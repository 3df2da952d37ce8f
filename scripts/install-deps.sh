#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the tools need
# (clang, its runtimes and llvm-symbolizer for the fuzz targets).
# Quick on a prepared machine: apt is only called when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libopencv-core-dev libopencv-imgproc-dev
  libjsoncpp-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev llvm
  default-jdk-headless
  zint python3-opencv
  libzxing-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
