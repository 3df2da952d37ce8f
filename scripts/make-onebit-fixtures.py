#!/usr/bin/env python3
"""Writes the 1-bit fixtures of tests/data/onebit/.

A thresholded photo of a QR code stored twice: as a 1-bit PNG (PIL mode "1") and as an 8-bit grey
PNG (mode "L") holding the same pixels. The symbol (zint, 4 px a module) is scaled to a module of
3.0 to 3.1 px, turned 20 to 32 degrees, blurred (sigma 1.2), given noise (sd 18) and thresholded
at 128. The cases kept are ones the 1-bit file once missed while its 8-bit twin read.
Run from the repository root with the python that has cv2 and PIL:
    /usr/bin/python3 scripts/make-onebit-fixtures.py
"""
import os
import random
import subprocess
import tempfile

import cv2
import numpy as np
from PIL import Image

OUT = os.path.join("tests", "data", "onebit")
KEEP = [0, 1, 43, 45, 48, 54, 66]


def photo(r, index, data, tmp):
    png = os.path.join(tmp, "z.png")
    subprocess.run(["zint", "-b", "58", "--scale=2", "-o", png, "-d", data], check=True, capture_output=True)
    base = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
    f = r.uniform(3.0, 3.1) / 4
    img = cv2.resize(base, None, fx=f, fy=f, interpolation=cv2.INTER_AREA)
    img = cv2.copyMakeBorder(img, 20, 20, 20, 20, cv2.BORDER_CONSTANT, value=255)
    h, w = img.shape
    m = cv2.getRotationMatrix2D((w / 2, h / 2), r.uniform(20, 32), 1.0)
    img = cv2.warpAffine(img, m, (w, h), flags=cv2.INTER_LINEAR, borderValue=255)
    img = cv2.GaussianBlur(img, (0, 0), 1.2)
    noise = np.random.default_rng(index).normal(0, 18, img.shape)
    img = np.clip(img.astype(np.float32) + noise, 0, 255).astype(np.uint8)
    return np.where(img >= 128, 255, 0).astype(np.uint8)


def main():
    os.makedirs(OUT, exist_ok=True)
    r = random.Random(50)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(max(KEEP) + 1):
            data = "".join(r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in range(r.randint(8, 30)))
            img = photo(r, i, data, tmp)
            if i not in KEEP:
                continue
            Image.fromarray(img).convert("1").save(os.path.join(OUT, "qr%02d_1bit.png" % i))
            Image.fromarray(img).save(os.path.join(OUT, "qr%02d_8bit.png" % i))
            rows.append("qr%02d\t%s\n" % (i, data))
    with open(os.path.join(OUT, "expected.tsv"), "w") as f:
        f.writelines(rows)


if __name__ == "__main__":
    main()
