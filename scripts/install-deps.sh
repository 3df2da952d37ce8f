#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the tools need
# (clang, its runtimes and llvm-symbolizer for the fuzz targets).
# Quick on a prepared machine: apt is only called when a package is missing.
# With --bench it also installs the optional tools of the read-rate benchmark
# (bench/readrate/): OpenCV for Python and the reference readers zxing-cpp and
# ZBar. Neither the build nor the tests nor CI need them.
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
  libpoppler-cpp-dev libpoppler-private-dev
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(python3-opencv zxing-cpp-tools python3-zxing-cpp zbar-tools dmtx-utils)
fi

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
