#!/usr/bin/python3
"""Damaged-symbol fixtures of the area-complement and bar-restoration tests: a zint QR code
with one finder pattern painted over, DataMatrix symbols with the left leg of the solid L or
the right clock track erased, and a Code 128 symbol with a vertical smear over a bar group.

Needs zint and python3-opencv (Debian). Writes tests/data/complement/*.png.
Run from the repository root: /usr/bin/python3 scripts/make-complement-fixtures.py
"""
import os
import subprocess
import tempfile

import cv2
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "complement")
QUIET = 24  # white border around every symbol, pixels


def render(args):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "s.png")
        subprocess.run(["zint", "-o", path, "--noquietzones", "--notext"] + args, check=True)
        return cv2.imread(path, cv2.IMREAD_GRAYSCALE)


def page(symbol):
    return cv2.copyMakeBorder(symbol, QUIET, QUIET, QUIET, QUIET, cv2.BORDER_CONSTANT, value=255)


def save(name, image):
    cv2.imwrite(os.path.join(OUT, name + ".png"), image)


def element_runs(symbol, module):
    """(is_bar, start pixel, width in modules) of each element along the middle row."""
    row = symbol[symbol.shape[0] // 2] < 128
    runs = []
    x = 0
    while x < len(row):
        start = x
        while x < len(row) and row[x] == row[start]:
            x += 1
        runs.append((bool(row[start]), start, (x - start) // module))
    return runs


def main():
    os.makedirs(OUT, exist_ok=True)
    m = 4
    # QR version 2 (25 modules); the top-right finder (with its separator) painted white.
    qr = render(["-b", "QRCODE", "--vers=2", "--secure=1", "--scale=2", "-d", "Korvath complement"])
    img = page(qr)
    n = qr.shape[1] // m
    x0 = QUIET + (n - 8) * m
    img[QUIET:QUIET + 8 * m, x0:QUIET + n * m] = 255
    save("qr_finder_painted", img)
    # DataMatrix 16 x 16 with the clock track of the right side erased.
    dm = render(["-b", "DATAMATRIX", "--vers=4", "--scale=2", "-d", "Korvath DM"])
    img = page(dm)
    rows = dm.shape[0] // m
    cols = dm.shape[1] // m
    img[QUIET:QUIET + rows * m, QUIET + (cols - 1) * m:QUIET + cols * m] = 255
    save("datamatrix_clock_erased", img)
    # DataMatrix 16 x 16 at 6 pixels a module with the left leg of the solid L erased: the
    # area shows one solid side, two clock tracks and a side that is missing.
    m = 6
    dm = render(["-b", "DATAMATRIX", "--vers=4", "--scale=3", "-d", "Korvath L"])
    img = page(dm)
    img[QUIET:QUIET + dm.shape[0], QUIET:QUIET + m] = 255
    save("datamatrix_l_erased", img)
    # Code 128 with a vertical smear over its full height: the first bar, space, bar group of
    # two-module elements becomes one flat grey band that binarises as a single wide bar.
    m = 4
    c128 = render(["-b", "CODE128", "--scale=2", "--height=40", "-d", "Korvath 128"])
    runs = element_runs(c128, m)
    start = next(i for i in range(len(runs) - 3)
                 if runs[i][0] and all(r[2] == 2 for r in runs[i:i + 3]))
    x0 = QUIET + runs[start][1]
    x1 = x0 + 6 * m
    img = page(c128).astype(np.float32)
    band = img[QUIET:QUIET + c128.shape[0], x0:x1]
    img[QUIET:QUIET + c128.shape[0], x0:x1] = band.mean(axis=1, keepdims=True)
    img = cv2.GaussianBlur(img, (5, 5), 1.0)
    save("code128_scratched", np.clip(img, 0, 255).astype(np.uint8))


if __name__ == "__main__":
    main()
