#!/usr/bin/env python3
"""Fixtures of QR and Micro QR symbols under a Gaussian blur of 0.6-0.7 module, drawn as the
read-rate benchmark draws its blur cells (3 px a module, 24 px quiet zone, grey noise of 3), into
tests/data/deblur/qr-heavy/ with a table of file and text and each symbol's zint --dump (1 dark). The thresholded module decision of the
deblur misreads too many modules of these; they read only through the fitted blur model.

    python3 scripts/make-qr-heavy-blur-fixtures.py
"""
import importlib.util
import os
import sys
import tempfile

import cv2
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import readrate as rr  # noqa: E402

_spec = importlib.util.spec_from_file_location(
    "deblur_fixtures", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-deblur-fixtures.py"))
deblur_fixtures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(deblur_fixtures)

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "deblur", "qr-heavy")

# name, zint symbology, options, text, blur sigma in modules, noise seed
SYMBOLS = [
    ("qr-v2-s065", 58, [], "1yE7gDR0ZLpyP5.OBkz7YDhwV36YdV", 0.65, 11),
    ("qr-v2-s070", 58, [], "984ISmwk8I-TZ-tZZrhAIfk88hyMQr", 0.70, 22),
    ("mqr-m3-s060", 97, [], "CTMXF8HG", 0.60, 14),
    ("mqr-m3-s070", 97, [], "4MU0WNRV", 0.70, 22),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, barcode, options, text, sigma, seed in SYMBOLS:
            base = rr.zint_modules(tmp, barcode, options, text)
            img = cv2.GaussianBlur(rr.render(base, 3.0, 24).astype(np.float32), (0, 0), sigma * 3.0)
            noise = np.random.default_rng(seed).normal(0, 3, img.shape)
            cv2.imwrite(os.path.join(OUT, name + ".png"), np.clip(img + noise, 0, 255).astype(np.uint8))
            np.savetxt(os.path.join(OUT, name + ".dump"), deblur_fixtures.zint_dump(barcode, options, text), fmt="%d",
                       delimiter="")
            rows.append(name + ".png\t" + text)
    with open(os.path.join(OUT, "symbols.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
