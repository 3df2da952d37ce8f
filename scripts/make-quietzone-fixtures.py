#!/usr/bin/env python3
"""Writes the no-quiet-zone fixtures of tests/data/quietzone/.

DataMatrix (square) and Micro QR M1 to M4 symbols drawn by zint at one pixel a module without
any margin, scaled up by whole pixels (nearest neighbour): the image border is the symbol's
border. expected.tsv lists file, module size in pixels and the encoded text.
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-quietzone-fixtures.py
"""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "quietzone")


def main():
    os.makedirs(OUT, exist_ok=True)
    r = random.Random(3)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        cases = []
        for i in range(5):
            data = "".join(r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in range(r.randint(4, 20)))
            cases.append(("dm%d" % i, 71, ["--square"], data, (2, 3, 4)))
        for version in (1, 2, 3, 4):
            data = "".join(r.choice("0123456789") for _ in range(4 + version))
            cases.append(("microqr_m%d" % version, 97, ["--vers=%d" % version], data, (2, 3, 4, 6, 8)))
        for name, barcode, options, data, modules in cases:
            base = rr.zint_modules(tmp, barcode, options, data)
            for m in modules:
                img = rr.render(base, m, 0)
                file = "%s_%dpx.png" % (name, m)
                cv2.imwrite(os.path.join(OUT, file), img)
                rows.append("%s\t%d\t%s\n" % (file, m, data))
    with open(os.path.join(OUT, "expected.tsv"), "w") as f:
        f.writelines(rows)


if __name__ == "__main__":
    main()
