#!/usr/bin/env python3
"""Writes the blurred QR fixtures of tests/data/deblur/qr-blur/.

QR symbols of the read-rate benchmark's generator at 3 px modules under a Gaussian blur of
0.65 to 0.8 module and the benchmark's noise. The blur closes the finders' thin rings, so the
binary image holds no finder contour and the symbols are never located as QR from it; the grey
finder search finds them. expected.tsv lists file, encoded text and 1 where the symbol must
read (0: its text or nothing).
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-qr-blur-location-fixtures.py
"""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import numpy as np  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "deblur", "qr-blur")
SAMPLES = 12
KEEP = (1, 2, 3, 7, 8)
MUST_READ = (3, 7, 8)


def main():
    os.makedirs(OUT, exist_ok=True)
    name, barcode, options, maker, is2d = next(s for s in rr.SYMBOLOGIES if s[0] == "qr")
    r = random.Random("qrloc65")
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(SAMPLES):
            data = maker(r)
            sigma = r.uniform(0.65, 0.8)
            noise_seed = r.randint(0, 1 << 30)
            if i not in KEEP:
                continue
            base = rr.zint_modules(tmp, barcode, options, data)
            img = cv2.GaussianBlur(rr.render(base, 3.0, 24).astype(np.float32), (0, 0), sigma * 3.0)
            img = np.clip(img + np.random.default_rng(noise_seed).normal(0, 3, img.shape), 0, 255).astype(np.uint8)
            file = "qr-blur-%02d.png" % i
            cv2.imwrite(os.path.join(OUT, file), img)
            rows.append((file, data, "1" if i in MUST_READ else "0"))
    with open(os.path.join(OUT, "expected.tsv"), "w") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
