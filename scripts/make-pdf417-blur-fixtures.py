#!/usr/bin/env python3
"""Writes PDF417 symbols under a Gaussian blur of about 0.7 module into tests/data/deblur/
(pdf417_blur_*.png), drawn the way the read-rate corpus draws its blur buckets (same renderer,
24 px quiet zone, noise of 3 grey levels). pdf417-blur-truth.tsv lists file, text, data columns,
error-correction level, module px and blur in modules.
Run from the repository root with the python that has cv2:
/usr/bin/python3 scripts/make-pdf417-blur-fixtures.py
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import numpy as np  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "deblur")
NOISE = 3

# text, data columns, error-correction level, module px, blur (modules), noise seed
SYMBOLS = [
    ("Blurred cells", 3, 2, 3.0, 0.72, 1),
    ("Four data columns", 4, 2, 3.0, 0.70, 3),
]


def main():
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for i, (data, cols, level, module, sigma, seed) in enumerate(SYMBOLS):
            base = rr.zint_modules(tmp, 55, ["--cols=%d" % cols, "--secure=%d" % level], data)
            img = cv2.GaussianBlur(rr.render(base, module, 24).astype(np.float32), (0, 0), sigma * module)
            noise = np.random.default_rng(seed).normal(0, NOISE, img.shape)
            img = np.clip(img + noise, 0, 255).astype(np.uint8)
            file = "pdf417_blur_%02d.png" % i
            cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            rows.append("%s\t%s\t%d\t%d\t%.1f\t%.2f\n" % (file, data, cols, level, module, sigma))
    with open(os.path.join(OUT, "pdf417-blur-truth.tsv"), "w") as f:
        f.writelines(rows)


if __name__ == "__main__":
    main()
