#!/usr/bin/env bash
# Renders the DataMatrix ECC 000-140 image fixtures of tests/data/ecc000/ (PNG pages and
# manifest.tsv: file, text, EC level, size) from the symbols that make-ecc000-fixtures.cpp builds
# with the test tree's encoder. Needs a configured build folder for the engine's static library.
#   bash scripts/make-ecc000-fixtures.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="$root/tests/data/ecc000"
mkdir -p "$out"
cmake --build "$build" -j "${KORVATH_JOBS:-$(nproc)}" --target korvath_static >/dev/null
tool="$(mktemp -d)/make-ecc000-fixtures"
flags=()
grep -q "KORVATH_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" && flags=(-fsanitize=address,undefined)
g++ -O1 -std=c++17 "${flags[@]}" -o "$tool" "$root/scripts/make-ecc000-fixtures.cpp" -I"$root" -I"$root/include" \
    -I/usr/include/opencv4 "$build/libkorvath_static.a" -lopencv_imgproc -lopencv_core -ljsoncpp -lpng -ljpeg \
    -ltiff -lz -lgif -lpthread -ldl
ASAN_OPTIONS=detect_leaks=0 "$tool" | /usr/bin/python3 -c '
import sys, cv2, numpy as np
out = sys.argv[1]
lines = sys.stdin.read().splitlines()
manifest = []
i = 0
while i < len(lines):
    name, text, level, size, module, angle = lines[i].split("\t")
    size, module, angle = int(size), int(module), float(angle)
    grid = np.array([[c == "1" for c in row] for row in lines[i + 1:i + 1 + size]])
    i += 1 + size
    quiet = 4
    page = np.full(((size + 2 * quiet) * module,) * 2, 255, np.uint8)
    cells = np.kron(grid, np.ones((module, module), bool))
    page[quiet * module:(quiet + size) * module, quiet * module:(quiet + size) * module][cells] = 0
    if angle:
        # The page grows so that the turned symbol keeps its quiet zone.
        side = page.shape[0]
        grown = int(side * 1.3)
        turn = cv2.getRotationMatrix2D((side / 2, side / 2), angle, 1.0)
        turn[:, 2] += (grown - side) / 2
        page = cv2.warpAffine(page, turn, (grown, grown), flags=cv2.INTER_LINEAR, borderValue=255)
    cv2.imwrite("%s/%s.png" % (out, name), page)
    manifest.append("%s.png\t%s\t%s\t%d" % (name, text, level, size))
open(out + "/manifest.tsv", "w").write("\n".join(manifest) + "\n")
' "$out"
