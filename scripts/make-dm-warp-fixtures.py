#!/usr/bin/python3
# Writes tests/data/dmwarp/: large multi-region DataMatrix symbols (zint) bent by a smooth
# non-linear warp, so that one four-corner transform drifts off the modules in the middle while
# each data region stays nearly a quadrilateral. manifest.tsv: file, text, module px, outer
# quadrilateral (TL, TR, BR, BL) of the warped symbol, the region-grid flag below.
# Run with a Python that has OpenCV (Debian python3-opencv): /usr/bin/python3.
import math
import os
import subprocess
import tempfile

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "data", "dmwarp")

# name, zint version (square), text, module px, bulge (px at the centre), turn (degrees),
# 1 when one four-corner transform fails and the region grid reads it (0: only the reader's
# end-to-end reading is checked)
CASES = [
    ("dm-48-bulge", 14, "Warped DataMatrix of 48 by 48 modules, four regions", 5, 6.0, 0, 1),
    ("dm-64-bulge", 16, "Sixteen data regions in a bent 64 by 64 symbol read region by region!", 4, 6.0, 0, 1),
    ("dm-32-wave", 10, "Thirty-two modules, waved", 6, 6.0, 0, 1),
]


def modules(version, text):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "z.png")
        subprocess.run(["zint", "-b", "71", "--square", "--vers=%d" % version, "--scale=0.5", "-o", path, "-d",
                        text], check=True, capture_output=True)
        return cv2.imread(path, cv2.IMREAD_GRAYSCALE) < 128


def render(dark, module, bulge, turn):
    n = dark.shape[0]
    quiet = 5
    size = (n + 2 * quiet) * module
    up = np.full((size, size), 235, np.uint8)
    for r in range(n):
        for c in range(n):
            if dark[r, c]:
                y, x = (r + quiet) * module, (c + quiet) * module
                up[y:y + module, x:x + module] = 25
    # Output pixel (u, v) reads the upright image at (u, v) moved by a smooth hump that is largest
    # in the middle of the symbol and zero on its border: the middle slides while the corners stay.
    lo, hi = quiet * module, (quiet + n) * module
    v, u = np.mgrid[0:size, 0:size].astype(np.float32)
    s = np.clip((u - lo) / (hi - lo), 0, 1)
    t = np.clip((v - lo) / (hi - lo), 0, 1)
    w = np.sin(math.pi * s) * np.sin(math.pi * t)
    cx = cy = size / 2.0
    mapx = u - bulge * w
    mapy = v - 0.6 * bulge * w
    img = cv2.remap(up, mapx, mapy, cv2.INTER_LINEAR, borderValue=235)
    quad = [[lo, lo], [hi, lo], [hi, hi], [lo, hi]]
    if turn:
        m = cv2.getRotationMatrix2D((cx, cy), turn, 1.0)
        img = cv2.warpAffine(img, m, (size, size), flags=cv2.INTER_LINEAR, borderValue=235)
        quad = [list(m @ np.array([p[0], p[1], 1.0])) for p in quad]
    return cv2.GaussianBlur(img, (3, 3), 0.6), quad


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "manifest.tsv"), "w") as f:
        for name, version, text, module, bulge, turn, needs_regions in CASES:
            img, quad = render(modules(version, text), module, bulge, turn)
            cv2.imwrite(os.path.join(OUT, name + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            f.write("\t".join([name + ".png", text, str(module)] +
                              ["%.2f" % c for p in quad for c in p] + [str(needs_regions)]) + "\n")


if __name__ == "__main__":
    main()
