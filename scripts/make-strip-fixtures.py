#!/usr/bin/env python3
"""Writes the thin-strip fixtures of tests/data/oned/strip/.

1D symbols at 2 px a module cut to a strip of bars 4 px tall on a white page (the read-rate
benchmark's "strip-4px" condition), and an ITF whose 8 px strip is turned 90 degrees in an image
8 px wide (no margin beside the bars); DataBar, DataBar Limited and DataBar Expanded strips too, whose
wide spaces the row ends must cross. expected.tsv lists file, format and encoded text.
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-strip-fixtures.py
"""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import numpy as np  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "oned", "strip")
# file stem, zint barcode number, format as read
SYMBOLS = [("code128", 20, "CODE_128"), ("ean13", 13, "EAN_13"), ("itf", 3, "ITF"), ("ean8", 13, "EAN_8"),
           ("databar", 29, "GS1 Databar Truncated"), ("databar-limited", 30, "GS1 Databar Limited"),
           ("databar-expanded", 31, "GS1 Databar Expanded"),
           # A space of nine modules lies between the first bars and the rest.
           ("databar-wide-space", 29, "GS1 Databar Truncated")]


def with_check_digit(digits):
    """EAN text as read: the data with its modulo-10 check digit (weights 3, 1 from the right)."""
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(digits)))
    return digits + str((10 - total % 10) % 10)


def main():
    os.makedirs(OUT, exist_ok=True)
    r = random.Random(50)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for stem, barcode, fmt in SYMBOLS:
            data = {"code128": lambda: rr.text(r, 10), "ean13": lambda: rr.digits(r, 12),
                    "itf": lambda: rr.digits(r, 10), "ean8": lambda: rr.digits(r, 7),
                    "databar": lambda: rr.digits(r, 13), "databar-limited": lambda: "0" + rr.digits(r, 12),
                    "databar-expanded": lambda: rr.gs1_gtin(r) + "[10]" + rr.alnum(r, 6),
                    "databar-wide-space": lambda: "4313901596602"}[stem]()
            base = rr.zint_modules(tmp, barcode, [], data)
            img, _ = rr.condition_image(base, "strip-4px", False, r)
            cv2.imwrite(os.path.join(OUT, stem + "-4px.png"), img)
            if stem.startswith("ean") or stem in ("databar", "databar-limited", "databar-wide-space"):
                text = with_check_digit(data)
            else:  # element strings as read: no brackets
                text = data.replace("[", "").replace("]", "")
            rows.append((stem + "-4px.png", fmt, text))
            if stem == "itf":
                # The same bars 8 px tall, turned upright, with the image's sides on the bars' ends.
                row = img[img.shape[0] // 2:img.shape[0] // 2 + 1, :]
                upright = cv2.rotate(np.repeat(row, 8, axis=0), cv2.ROTATE_90_CLOCKWISE)
                cv2.imwrite(os.path.join(OUT, "itf-upright-8px-wide.png"), upright)
                rows.append(("itf-upright-8px-wide.png", fmt, text))
    with open(os.path.join(OUT, "expected.tsv"), "w") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
