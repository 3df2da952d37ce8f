#!/usr/bin/python3
"""PDF417 symbols for the localisation tests: zint's symbol (three columns, rows three modules
high) drawn at 2 to 4 pixels a module by the read-rate benchmark's helpers, turned or pulled out
of square with OpenCV and binarized, with the symbol's true corners.

Needs zint and python3-opencv (Debian). Writes tests/data/pdf417areas/*.png and
manifest.txt (file, then the four corners clockwise from the symbol's top-left, as x y pairs).
Run from anywhere: /usr/bin/python3 scripts/make-pdf417-area-fixtures.py
"""
import importlib.util
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import numpy as np  # noqa: E402
import readrate as rr  # noqa: E402

# The classification fixtures' warp: a turn and a pulled corner onto a canvas that holds both.
_spec = importlib.util.spec_from_file_location(
    "classify_fixtures", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-classify-fixtures.py"))
classify_fixtures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(classify_fixtures)

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "pdf417areas")
TEXT = "Korvath PDF417 area 0123456789"
QUIET = 3  # modules


def symbol(modules, scale):
    """zint's symbol at `scale` pixels a module inside the quiet zone, with its corners."""
    img = rr.render(modules, scale, QUIET * scale)
    h, w = modules.shape
    x0 = y0 = QUIET * scale
    x1, y1 = x0 + w * scale - 1, y0 + h * scale - 1
    return img, np.float32([[x0, y0], [x1, y0], [x1, y1], [x0, y1]])


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        mods = rr.zint_modules(tmp, 55, ["--cols=3"], TEXT)
    cases = [("straight_m3", 3, 0, 0.0), ("turn10_m2", 2, 10, 0.0), ("turn90_m3", 3, 90, 0.0),
             ("turn180_m4", 4, 180, 0.0), ("pulled_m3", 3, 0, 0.04)]
    lines = []
    for name, scale, angle, skew in cases:
        img, corners = symbol(mods, scale)
        out, pts = classify_fixtures.warp(img, corners, angle, skew)
        file = f"{name}.png"
        cv2.imwrite(os.path.join(OUT, file), out, [cv2.IMWRITE_PNG_BILEVEL, 1])
        lines.append(f"{file} " + " ".join(f"{x:.1f} {y:.1f}" for x, y in pts))
    with open(os.path.join(OUT, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
