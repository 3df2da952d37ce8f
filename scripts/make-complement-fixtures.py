#!/usr/bin/python3
"""Damaged-symbol fixtures of the area-complement and bar-restoration tests: a zint QR code
with one finder pattern painted over, a DataMatrix symbol with its right clock track erased,
and a Code 128 symbol with a vertical scratch.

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
    # Code 128 with a light vertical scratch one module wide across a wide bar, blurred a little.
    c128 = render(["-b", "CODE128", "--scale=1.5", "--height=40", "-d", "K128"])
    img = page(c128)
    xs = QUIET + 30
    img[QUIET:QUIET + c128.shape[0], xs:xs + 3] = 255
    img = cv2.GaussianBlur(img, (5, 5), 1.2)
    save("code128_scratched", img)


if __name__ == "__main__":
    main()
