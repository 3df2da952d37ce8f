#!/usr/bin/env python3
"""Writes the Micro QR fixtures of tests/data/microqr/.

Grids: `zint -b MICROQR --dump` for every size and level (M1 N; M2 L, M; M3 L, M; M4 L, M, Q),
written like the QR grid fixtures (expected bytes in hex, level, version as -1..-4, grid).
Images: zint PNGs at 4 px a module with a quiet zone, rotated with OpenCV on a white page.
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-microqr-fixtures.py
"""
import os
import subprocess
import tempfile

import cv2
import numpy as np

OUT = os.path.join("tests", "data", "microqr")
LEVELS = {"L": 1, "M": 2, "Q": 3}

GRIDS = [
    # name, data, version, level
    ("m1_numeric", "12345", 1, None),
    ("m2_L_alnum", "AB-12", 2, "L"),
    ("m2_M_numeric", "123456", 2, "M"),
    ("m3_L_byte", "hello!", 3, "L"),
    ("m3_M_alnum", "MICRO QR", 3, "M"),
    ("m4_L_byte", "Korvath Micro", 4, "L"),
    ("m4_M_mixed", "ABC123abc", 4, "M"),
    ("m4_Q_numeric", "0123456789012", 4, "Q"),
]

IMAGES = [
    # name, data, version, level, angle
    ("m1_rot0", "12345", 1, None, 0),
    ("m2_rot20", "AB-12", 2, "L", 20),
    ("m3_rot90", "hello!", 3, "L", 90),
    ("m4_rot35", "Korvath Micro", 4, "M", 35),
    ("m4_rot180", "0123456789012", 4, "Q", 180),
]


def zint_args(data, version, level):
    args = ["zint", "-b", "MICROQR", "--vers=%d" % version]
    if level is not None:
        args.append("--secure=%d" % LEVELS[level])
    return args + ["-d", data]


def write_grid(name, data, version, level):
    out = subprocess.run(zint_args(data, version, level) + ["--dump"], check=True, capture_output=True,
                         text=True).stdout
    rows = [line.strip() for line in out.splitlines() if line.strip()]
    assert len(rows) == 9 + 2 * version, (name, len(rows))
    with open(os.path.join(OUT, name + ".txt"), "w") as f:
        f.write("# zint MICROQR M%d level %s: %r\n" % (version, level or "N", data))
        f.write("expect %s\nlevel %s\nversion %d\ngrid\n" % (data.encode().hex().upper(), level or "N", -version))
        for row in rows:
            f.write(row + "\n")


def write_image(name, data, version, level, angle):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "s.png")
        subprocess.run(zint_args(data, version, level) + ["--scale=2", "-o", path], check=True,
                       capture_output=True)
        img = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    # zint's scale 2 gives 4 px a module; pad to a page with a wide quiet zone.
    h, w = img.shape
    pad = max(h, w)
    page = np.full((h + 2 * pad, w + 2 * pad), 255, np.uint8)
    page[pad:pad + h, pad:pad + w] = img
    if angle:
        c = (page.shape[1] / 2.0, page.shape[0] / 2.0)
        m = cv2.getRotationMatrix2D(c, angle, 1.0)
        page = cv2.warpAffine(page, m, (page.shape[1], page.shape[0]), flags=cv2.INTER_LINEAR,
                              borderValue=255)
    cv2.imwrite(os.path.join(OUT, name + ".png"), page, [cv2.IMWRITE_PNG_COMPRESSION, 9])
    with open(os.path.join(OUT, "images.tsv"), "a") as f:
        f.write("%s.png\t%s\n" % (name, data))


def main():
    os.makedirs(OUT, exist_ok=True)
    for g in GRIDS:
        write_grid(*g)
    open(os.path.join(OUT, "images.tsv"), "w").close()
    for i in IMAGES:
        write_image(*i)


if __name__ == "__main__":
    main()
