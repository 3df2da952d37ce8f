#!/usr/bin/env python3
"""Writes the dot-code fixtures of tests/data/marks/.

Each symbol's module grid comes from `zint --dump` (DOTCODE, and DATAMATRIX as drawn with
--dotty); every dark module is drawn as a disc of --dotsize times the module, so the dot size and
the module size in pixels are exact. The image may then be rotated, lightly blurred and given
printed text. corners.txt lists per image: file, kind (dotcode or datamatrix), module size in
pixels, then the four outer corners of each symbol's module grid (x y, clockwise from the
symbol's top left), one symbol per line.
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-marks-fixtures.py
"""
import math
import os
import subprocess

import cv2
import numpy as np

OUT = os.path.join("tests", "data", "marks")


def grid(symbology, data, extra=()):
    out = subprocess.run(["zint", "--dump", "-b", symbology, "-d", data] + list(extra), check=True,
                         capture_output=True).stdout.decode()
    # Rows are hex digits, four modules each; the last column holding a dark module ends the grid.
    rows = [line.strip().replace(" ", "") for line in out.splitlines() if line.strip()]
    bits = [[(int(h, 16) >> (3 - k)) & 1 == 1 for h in row for k in range(4)] for row in rows]
    width = max(max((i for i, b in enumerate(row) if b), default=-1) for row in bits) + 1
    return [row[:width] for row in bits]


def draw(canvas, cells, x0, y0, module, dotsize):
    radius = dotsize * module / 2.0
    for r, row in enumerate(cells):
        for c, dark in enumerate(row):
            if dark:
                cx, cy = x0 + (c + 0.5) * module, y0 + (r + 0.5) * module
                # Sub-pixel centre: the shift keeps odd module sizes centred.
                cv2.circle(canvas, (int(round(cx * 16)), int(round(cy * 16))), int(round(radius * 16)), 0, -1,
                           cv2.LINE_AA, 4)
    h, w = len(cells), len(cells[0])
    return [(x0, y0), (x0 + w * module, y0), (x0 + w * module, y0 + h * module), (x0, y0 + h * module)]


def make(name, kind, symbols, size, module, dotsize, angle=0.0, blur=False, text=None):
    canvas = np.full((size[1], size[0]), 255, np.uint8)
    quads = []
    for cells, x0, y0 in symbols:
        quads.append(draw(canvas, cells, x0, y0, module, dotsize))
    if text:
        for k, line in enumerate(text):
            cv2.putText(canvas, line, (8, size[1] - 12 - 22 * k), cv2.FONT_HERSHEY_SIMPLEX, 0.6, 0, 2, cv2.LINE_AA)
    if angle:
        centre = (size[0] / 2.0, size[1] / 2.0)
        m = cv2.getRotationMatrix2D(centre, angle, 1.0)
        canvas = cv2.warpAffine(canvas, m, size, flags=cv2.INTER_LINEAR, borderValue=255)
        quads = [[tuple(m @ np.array([x, y, 1.0])) for x, y in q] for q in quads]
    if blur:
        canvas = cv2.GaussianBlur(canvas, (3, 3), 0.8)
    cv2.imwrite(os.path.join(OUT, name + ".png"), canvas, [cv2.IMWRITE_PNG_COMPRESSION, 9])
    lines = []
    for q in quads:
        lines.append("%s %s %d %s" % (name + ".png", kind, module,
                                      " ".join("%d %d" % (round(x), round(y)) for x, y in q)))
    return lines


def main():
    os.makedirs(OUT, exist_ok=True)
    dot = grid("DOTCODE", "KORVATH-123")
    dot2 = grid("DOTCODE", "DOTS 2026")
    dm = grid("DATAMATRIX", "KORVATH DPM 42")
    dm2 = grid("DATAMATRIX", "PART 7")
    lines = []
    lines += make("dotcode-m6", "dotcode", [(dot, 60, 50)], (320, 260), 6, 0.7)
    lines += make("dotcode-m5-rot", "dotcode", [(dot, 80, 70)], (320, 260), 5, 0.7, angle=17, blur=True)
    lines += make("dotcode-m4", "dotcode", [(dot, 60, 60)], (300, 260), 4, 0.7)
    # Under 256 pixels wide: the region is searched enlarged two times.
    lines += make("dotcode-m5-small", "dotcode", [(dot2, 40, 40)], (200, 160), 5, 0.7)
    lines += make("dotcode-m8-text", "dotcode", [(dot, 40, 30)], (420, 300), 8, 0.6,
                  text=["LOT 4711 EXP 2027", "REF KV-0815"])
    lines += make("dotcode-two", "dotcode", [(dot, 30, 60), (dot2, 290, 60)], (520, 260), 5, 0.7)
    lines += make("dm-dotty-m8", "datamatrix", [(dm, 60, 60)], (300, 300), 8, 0.8)
    lines += make("dm-dotty-m6-rot", "datamatrix", [(dm, 90, 90)], (320, 320), 6, 0.7, angle=-23, blur=True)
    lines += make("dm-dotty-m9-touching", "datamatrix", [(dm2, 50, 50)], (300, 300), 9, 0.95)
    lines += make("dm-dotty-m6-small", "datamatrix", [(dm2, 30, 40)], (180, 200), 6, 0.75)
    lines += make("dm-dotty-m5-text", "datamatrix", [(dm, 40, 30)], (300, 260), 5, 0.9, text=["S/N 000123"])
    with open(os.path.join(OUT, "corners.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
