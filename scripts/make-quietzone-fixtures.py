#!/usr/bin/env python3
"""Writes the no-quiet-zone fixtures of tests/data/quietzone/.

DataMatrix (square) and Micro QR M1 to M4 symbols drawn by zint at one pixel a module without
any margin, scaled up by whole pixels (nearest neighbour): the image border is the symbol's
border. expected.tsv lists file, module size in pixels and the encoded text.
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-quietzone-fixtures.py
"""
import os
import random
import subprocess
import tempfile

import cv2

OUT = os.path.join("tests", "data", "quietzone")


def symbol(tmp, args, data):
    png = os.path.join(tmp, "z.png")
    subprocess.run(["zint"] + args + ["--scale=0.5", "-o", png, "-d", data], check=True, capture_output=True)
    return cv2.imread(png, cv2.IMREAD_GRAYSCALE)


def main():
    os.makedirs(OUT, exist_ok=True)
    r = random.Random(3)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        cases = []
        for i in range(5):
            data = "".join(r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in range(r.randint(4, 20)))
            cases.append(("dm%d" % i, ["-b", "71", "--square"], data, (2, 3, 4)))
        for version in (1, 2, 3, 4):
            data = "".join(r.choice("0123456789") for _ in range(4 + version))
            cases.append(("microqr_m%d" % version, ["-b", "97", "--vers=%d" % version], data, (2, 3, 4, 6, 8)))
        for name, args, data, modules in cases:
            base = symbol(tmp, args, data)
            for m in modules:
                img = cv2.resize(base, (base.shape[1] * m, base.shape[0] * m), interpolation=cv2.INTER_NEAREST)
                file = "%s_%dpx.png" % (name, m)
                cv2.imwrite(os.path.join(OUT, file), img)
                rows.append("%s\t%d\t%s\n" % (file, m, data))
    with open(os.path.join(OUT, "expected.tsv"), "w") as f:
        f.writelines(rows)


if __name__ == "__main__":
    main()
