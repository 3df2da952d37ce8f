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


# PDF417 section: name, text, data columns, rows (0: zint's choice), EC level, module px, sigma in
# modules, warp (fraction of the width the top-right corner moves in), noise sigma in grey levels.
PDF417_CASES = [
    ("pdf417", "Blurred PDF417 one", 2, 0, 2, 3.0, 0.5, 0.0, 3),
    ("pdf417", "DEBLUR 417 TWO", 3, 8, 1, 3.0, 0.7, 0.0, 4),
    ("pdf417", "Korvath blur test 3", 4, 0, 2, 3.0, 0.8, 0.02, 4),
    ("pdf417", "soft edges 4", 3, 0, 0, 4.0, 0.9, 0.0, 3),
    ("pdf417", "0123456789012345678901234567890123456789", 5, 0, 3, 3.0, 0.7, 0.03, 5),
    ("pdf417", "Heavier blur, six", 4, 0, 2, 4.0, 1.0, 0.0, 4),
    ("pdf417", "tall seven", 2, 20, 3, 3.0, 0.6, 0.0, 3),
    ("pdf417", "wide symbol of eight columns", 8, 3, 1, 3.0, 0.6, 0.02, 4),
    ("pdf417", "small modules 9", 3, 0, 2, 2.0, 0.5, 0.0, 3),
    ("pdf417", "EC five, ten", 3, 0, 5, 3.0, 0.8, 0.0, 4),
    ("pdf417", "17 columns wide, eleven, with enough text to fill them all the way across", 17, 0, 2, 2.5, 0.6, 0.0, 3),
    ("pdf417", "sixty rows", 2, 60, 1, 2.0, 0.5, 0.0, 2),
    ("pdf417", "Warp thirteen", 4, 0, 2, 3.0, 0.7, 0.04, 4),
    ("pdf417", "noise fourteen", 3, 0, 2, 3.0, 0.6, 0.0, 8),
    ("pdf417", "fifteen at 1.1", 4, 0, 3, 4.0, 1.1, 0.0, 3),
]


def render_pdf417(text, columns, rows, ec, module, sigma, warp, noise, seed):
    """One module a pixel from zint, drawn at module px, blurred by sigma modules, the top-right
    corner pulled in by warp x width, Gaussian noise added."""
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "z.png")
        args = ["zint", "-b", "55", "--scale=0.5", "--cols=%d" % columns, "--secure=%d" % ec, "-d", text, "-o", png]
        if rows:
            args.insert(4, "--rows=%d" % rows)
        subprocess.run(args, check=True, capture_output=True)
        base = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
    quiet = 6
    base = cv2.copyMakeBorder(base, quiet, quiet, quiet, quiet, cv2.BORDER_CONSTANT, value=255)
    h, w = base.shape
    # zint draws PDF417 rows 3 modules high at this scale.
    big = cv2.resize(base, (w * 10, h * 10), interpolation=cv2.INTER_NEAREST).astype(np.float32)
    big = cv2.GaussianBlur(big, (0, 0), sigma * 10)
    img = cv2.resize(big, (int(round(w * module)), int(round(h * module))), interpolation=cv2.INTER_AREA)
    if warp > 0:
        H, W = img.shape
        src = np.float32([[0, 0], [W, 0], [W, H], [0, H]])
        dst = np.float32([[0, 0], [W * (1 - warp), H * warp], [W, H], [0, H]])
        img = cv2.warpPerspective(img, cv2.getPerspectiveTransform(src, dst), (W, H), flags=cv2.INTER_LINEAR,
                                  borderValue=255)
    rng = np.random.default_rng(seed)
    img = img + rng.normal(0, noise, img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


def write_pdf417():
    rows = []
    for i, (name, text, columns, nrows, ec, module, sigma, warp, noise) in enumerate(PDF417_CASES):
        img = render_pdf417(text, columns, nrows, ec, module, sigma, warp, noise, 100 + i)
        file = "%s_%02d.png" % (name, i)
        cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        rows.append("%s\t%s\t%d\t%d\t%.1f\t%.2f\t%s" % (file, text, columns, ec, module, sigma, warp))
    with open(os.path.join(OUT, "pdf417-truth.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    write_pdf417()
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
