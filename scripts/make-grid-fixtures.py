#!/usr/bin/python3
# Writes tests/data/grids/: QR and DataMatrix symbols made by zint, one pixel per module, then
# scaled, rotated, put in perspective and lightly blurred with OpenCV, as 8-bit PNGs, and
# manifest.tsv with, per image: file, format, text, the symbol's outer quadrilateral (TL, TR,
# BR, BL), the three finder centres (QR: TL, TR, BL; else zeros) and the module size in pixels.
# Run with a Python that has OpenCV (Debian python3-opencv): /usr/bin/python3.
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "data", "grids")

# name, zint symbology, zint options, text, module px, angle, perspective, blur
CASES = [
    ("qr-v1-L", 58, ["--vers=1", "--secure=1"], "KORVATH 1", 4, 0, 0.0, False),
    ("qr-v2-M", 58, ["--vers=2", "--secure=2"], "Grid sampling test", 4, 15, 0.0, True),
    ("qr-v5-Q", 58, ["--vers=5", "--secure=3"], "https://example.com/korvath/qr/v5", 4, 30, 0.04, True),
    ("qr-v7-H", 58, ["--vers=7", "--secure=4"], "Version seven carries version blocks", 4, 45, 0.0, True),
    ("qr-v10-L", 58, ["--vers=10", "--secure=1"], "Version ten " * 8, 4, 10, 0.05, False),
    ("qr-v25-M", 58, ["--vers=25", "--secure=2"], "Twenty-five " * 30, 3, 5, 0.03, True),
    ("dm-10x10", 71, ["--square", "--vers=1"], "AB1", 5, 0, 0.0, False),
    ("dm-18x18", 71, ["--square", "--vers=5"], "DataMatrix 18", 4, 20, 0.0, True),
    ("dm-32x32", 71, ["--square", "--vers=10"], "Square DataMatrix of 32 modules", 4, 35, 0.04, True),
    ("dm-8x18", 71, ["--vers=25"], "RECT", 5, 0, 0.0, False),
    ("dm-16x36", 71, ["--vers=29"], "Rectangle 16x36", 4, 12, 0.03, True),
    ("dm-dmre-16x64", 71, ["--dmre", "--vers=39"], "Extended rectangle DMRE", 4, 25, 0.0, True),
]


def zint_modules(barcode, options, text):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "z.png")
        subprocess.run(["zint", "-b", str(barcode), "--scale=0.5", "-o", path, "-d", text] + options, check=True)
        modules = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    return modules < 128


def render(dark, module, angle, perspective, blur):
    rows, cols = dark.shape
    quiet = 4
    size = (cols + 2 * quiet) * module, (rows + 2 * quiet) * module
    upright = np.full((size[1], size[0]), 235, np.uint8)
    for r in range(rows):
        for c in range(cols):
            if dark[r, c]:
                y, x = (r + quiet) * module, (c + quiet) * module
                upright[y:y + module, x:x + module] = 25

    def grid(x, y):  # module units -> upright pixels
        return [(x + quiet) * module, (y + quiet) * module]

    # Rotation about the centre into a canvas that holds the whole turned image, then a
    # perspective that pulls the right side in.
    h, w = upright.shape
    m = cv2.getRotationMatrix2D((w / 2, h / 2), angle, 1.0)
    cos, sin = abs(m[0, 0]), abs(m[0, 1])
    cw, ch = int(h * sin + w * cos) + 1, int(h * cos + w * sin) + 1
    m[0, 2] += cw / 2 - w / 2
    m[1, 2] += ch / 2 - h / 2
    a = np.vstack([m, [0, 0, 1]])
    src = np.float32([[0, 0], [cw, 0], [cw, ch], [0, ch]])
    d = perspective * cw
    dst = np.float32([[0, 0], [cw, d], [cw, ch - d], [0, ch]])
    p = cv2.getPerspectiveTransform(src, dst)
    t = p @ a
    image = cv2.warpPerspective(upright, t, (cw, ch), flags=cv2.INTER_LINEAR, borderValue=235)
    if blur:
        image = cv2.GaussianBlur(image, (3, 3), 0.8)

    def mapped(x, y):
        v = t @ np.array(grid(x, y) + [1.0])
        return v[0] / v[2], v[1] / v[2]

    return image, mapped


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = []
    for name, barcode, options, text, module, angle, perspective, blur in CASES:
        dark = zint_modules(barcode, options, text)
        rows, cols = dark.shape
        image, mapped = render(dark, module, angle, perspective, blur)
        cv2.imwrite(os.path.join(OUT, name + ".png"), image, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        quad = [mapped(0, 0), mapped(cols, 0), mapped(cols, rows), mapped(0, rows)]
        if barcode == 58:
            finders = [mapped(3.5, 3.5), mapped(cols - 3.5, 3.5), mapped(3.5, rows - 3.5)]
            fmt = "QR_CODE"
        else:
            finders = [(0, 0)] * 3
            fmt = "DATAMATRIX"
        fields = [name + ".png", fmt, text.replace("\t", " ")]
        fields += ["%.2f" % v for pt in quad for v in pt]
        fields += ["%.2f" % v for pt in finders for v in pt]
        fields.append(str(module))
        lines.append("\t".join(fields))
    with open(os.path.join(OUT, "manifest.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
