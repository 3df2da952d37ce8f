#!/usr/bin/python3
"""Blurred 1D symbols for the deblur tests (tests/data/deblur/): zint renders one pixel a
module, the image is resized to 1.2-2 px a module, blurred with a Gaussian of up to 1.5
modules and given noise. truth.tsv lists file, symbology, text, module px, sigma (modules)."""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "deblur")

# name, zint number, text, module px, sigma in modules
CASES = [
    ("code128", 20, "DEBLUR-128", 2.0, 0.6),
    ("code128", 20, "Blur42", 2.0, 0.7),
    ("code128", 20, "SOFT1234", 2.0, 0.8),
    ("code128", 20, "HeavyBlur", 2.0, 1.0),
    ("code39", 8, "KORV39", 2.0, 0.7),
    ("code93", 25, "CODE93X", 2.0, 0.7),
    ("ean13", 13, "400638133393", 2.0, 0.6),
    ("ean13", 13, "590123412345", 2.0, 0.7),
    ("upca", 34, "03600029145", 2.0, 0.7),
    ("code128", 20, "Small16", 1.6, 0.6),
]


def render(number, text, module, sigma, seed):
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "z.png")
        subprocess.run(["zint", "-b", str(number), "--scale=0.5", "--notext", "--height=30", "-d", text, "-o", png],
                       check=True, capture_output=True)
        base = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
    h, w = base.shape
    quiet = 12
    base = cv2.copyMakeBorder(base, 0, 0, quiet, quiet, cv2.BORDER_CONSTANT, value=255)
    big = cv2.resize(base, (base.shape[1] * 10, h * 10), interpolation=cv2.INTER_NEAREST).astype(np.float32)
    big = cv2.GaussianBlur(big, (0, 0), sigma * 10)
    img = cv2.resize(big, (int(round(base.shape[1] * module)), int(round(h * module))), interpolation=cv2.INTER_AREA)
    img = cv2.copyMakeBorder(img, 10, 10, 0, 0, cv2.BORDER_CONSTANT, value=255)
    rng = np.random.default_rng(seed)
    img = img + rng.normal(0, 4, img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


def main():
    os.makedirs(OUT, exist_ok=True)
    rows = []
    for i, (name, number, text, module, sigma) in enumerate(CASES):
        img = render(number, text, module, sigma, i + 1)
        file = "%s_%d.png" % (name, i)
        cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        expected = text
        if name == "ean13":
            expected = text + str((10 - sum(int(d) * (3 if k % 2 else 1) for k, d in enumerate(text)) % 10) % 10)
        if name == "upca":
            expected = text + str((10 - sum(int(d) * (3 if k % 2 == 0 else 1) for k, d in enumerate(text)) % 10) % 10)
        rows.append("%s\t%s\t%s\t%.1f\t%.1f" % (file, name, expected, module, sigma))
    with open(os.path.join(OUT, "truth.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    sys.exit(main())
