#!/usr/bin/env python3
"""Writes the keystone fixtures of tests/data/keystone/.

QR and DataMatrix symbols (zint, 3 px a module, 24 px margin) seen at a slant: the far (top) edge
of the page shortened to a percentage of the near edge by a perspective warp, then blurred
(sigma 0.8) and framed by 4 more white pixels. expected.tsv lists file and encoded text.
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-keystone-fixtures.py
"""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import numpy as np  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "keystone")
# name, zint barcode number and options, far-edge percentages
SYMBOLS = [("qr", 58, [], (65, 50)), ("dm", 71, ["--square"], (65,))]


def keystone(img, percent):
    h, w = img.shape
    f = percent / 100.0
    src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
    dst = np.float32([[(1 - f) / 2 * w, 0], [(1 + f) / 2 * w, 0], [w, h], [0, h]])
    out = cv2.warpPerspective(img, cv2.getPerspectiveTransform(src, dst), (w, h), flags=cv2.INTER_LINEAR,
                              borderValue=255)
    out = cv2.GaussianBlur(out, (0, 0), 0.8)
    return cv2.copyMakeBorder(out, 4, 4, 4, 4, cv2.BORDER_CONSTANT, value=255)


def main():
    os.makedirs(OUT, exist_ok=True)
    r = random.Random(11)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, barcode, options, percents in SYMBOLS:
            for i in range(4):
                data = "".join(r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in range(20 if name == "qr" else 16))
                img = rr.render(rr.zint_modules(tmp, barcode, options, data), 3, 24)
                for percent in percents:
                    file = "%s%d_%d.png" % (name, i, percent)
                    cv2.imwrite(os.path.join(OUT, file), keystone(img, percent))
                    rows.append("%s\t%s\n" % (file, data))
    with open(os.path.join(OUT, "expected.tsv"), "w") as f:
        f.writelines(rows)


if __name__ == "__main__":
    main()
