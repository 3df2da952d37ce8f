#!/usr/bin/env python3
"""Writes tests/data/deblur/datamatrix-blur/: DataMatrix symbols, square and rectangular, drawn as the
read-rate benchmark draws its blur-0.6-0.9m condition (zint, 3 px a module, 24 px margin, Gaussian
blur of 0.6 to 0.9 modules, noise), with a blur width fixed per file. symbols.tsv lists file, text and
whether the reader must read it (1) or may give nothing (0); no file may give another text.
Run from the repository root with the python that has cv2:
/usr/bin/python3 scripts/make-dm-blur-model-fixtures.py
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import numpy as np  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "deblur", "datamatrix-blur")
# name, zint options, text, blur (modules), noise seed, must read
CASES = [
    ("dm-16-s070", ["--vers=4"], "sixteen 16", 0.70, 2, 1),
    ("dm-20-s070", ["--vers=6"], "G1OxjSzP2 lEyhZjZzQ3", 0.70, 1, 1),
    ("dm-22-s075", ["--vers=7"], "twenty-two modules ok", 0.75, 1, 1),
    ("dm-12x26-s070", ["--vers=27"], "RECT 12X26", 0.70, 2, 1),
    ("dm-16x36-s070", ["--vers=29"], "sixteen by 36 rect", 0.70, 1, 1),
    ("dm-20-s085", ["--vers=6"], "G1OxjSzP2 lEyhZjZzQ3", 0.85, 1, 0),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, options, text, sigma, seed, must in CASES:
            base = rr.zint_modules(tmp, 71, options, text)
            module = 3
            img = cv2.GaussianBlur(rr.render(base, module, 24).astype(np.float32), (0, 0), sigma * module)
            noise = np.random.default_rng(seed).normal(0, 3, img.shape)
            img = np.clip(img + noise, 0, 255).astype(np.uint8)
            cv2.imwrite(os.path.join(OUT, name + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            rows.append("\t".join([name + ".png", text, str(must)]))
    with open(os.path.join(OUT, "symbols.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
