#!/usr/bin/python3
"""Writes tests/data/pdf417/: binary PDF417 images for the detection tests.

Each symbol comes from `zint -b PDF417 --dump` with a given column count and error-correction
level; it is drawn at 2 to 4 px a module with rows 3 modules high and a quiet zone of 4 modules,
then possibly turned by 180 degrees or a few degrees, or lightly blurred, and made binary by a
plain threshold at 128. manifest.tsv: file, data columns, rows, EC level, turned 180 (0/1), and
the symbol's module rows as zint dumps them (hex, rows joined by '/').
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-pdf417-fixtures.py
"""
import importlib.util
import os

import cv2
import numpy as np

OUT = os.path.join("tests", "data", "pdf417")

# zint's dump and its bit rows, as the Aztec fixtures read them.
_spec = importlib.util.spec_from_file_location(
    "aztec_fixtures", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-aztec-fixtures.py"))
AZ = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(AZ)
QUIET = 4
ROW_MODULES = 3

# name, columns, EC level, module px, transform, text
CASES = [
    ("c1-e0-s3", 1, 0, 3, "none", "PDF417 ONE"),
    ("c2-e2-s2", 2, 2, 2, "none", "Detect 2 cols"),
    ("c3-e1-s4", 3, 1, 4, "none", "0123456789012345678901234567890123456789"),
    ("c4-e3-s3-r180", 4, 3, 3, "rot180", "Upside down symbol, level 3"),
    ("c5-e4-s2-tilt", 5, 4, 2, "tilt3", "Slightly turned symbol at two pixels a module"),
    ("c6-e5-s3-blur", 6, 5, 3, "blur", "Lightly blurred, threshold 128: " + "x" * 40),
    ("c8-e2-s4-tilt", 8, 2, 4, "tilt-2", "Turned the other way " * 4),
    ("c10-e4-s3", 10, 4, 3, "none", "Ten columns at level four " * 5),
    ("c12-e6-s2-r180", 12, 6, 2, "rot180", "Twelve columns, level six, upside down " * 3),
    ("c15-e7-s3-blur", 15, 7, 3, "blur", "Fifteen columns level seven " * 6),
    ("c20-e3-s2", 20, 3, 2, "none", "Twenty columns " * 12),
    ("c30-e8-s2", 30, 8, 2, "none", "Thirty columns at level eight " * 4),
    ("c30-e4-s2-tilt", 30, 4, 2, "tilt1.5", "Thirty columns, level four, tilted " * 16),
]


def render(grid, scale, transform):
    img = np.where(grid == 1, 0, 255).astype(np.uint8)
    img = np.repeat(img, ROW_MODULES, axis=0)
    img = cv2.copyMakeBorder(img, QUIET, QUIET, QUIET, QUIET, cv2.BORDER_CONSTANT, value=255)
    img = cv2.resize(img, None, fx=scale, fy=scale, interpolation=cv2.INTER_NEAREST)
    if transform == "rot180":
        img = cv2.rotate(img, cv2.ROTATE_180)
    elif transform.startswith("tilt"):
        angle = float(transform[4:])
        pad = int(abs(np.sin(np.radians(angle))) * img.shape[1] / 2) + 4
        img = cv2.copyMakeBorder(img, pad, pad, 4, 4, cv2.BORDER_CONSTANT, value=255)
        centre = (img.shape[1] / 2, img.shape[0] / 2)
        rot = cv2.getRotationMatrix2D(centre, angle, 1.0)
        img = cv2.warpAffine(img, rot, (img.shape[1], img.shape[0]), flags=cv2.INTER_LINEAR, borderValue=255)
    elif transform == "blur":
        img = cv2.GaussianBlur(img, (3, 3), 0.8)
    _, img = cv2.threshold(img, 128, 255, cv2.THRESH_BINARY)
    return img


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = []
    for name, columns, level, scale, transform, text in CASES:
        rows = AZ.zint("PDF417", text, ["--cols=%d" % columns, "--secure=%d" % level])
        grid = np.array(AZ.to_bits(rows, 17 * (columns + 4) + 1), np.uint8)
        img = render(grid, scale, transform)
        cv2.imwrite(os.path.join(OUT, name + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        lines.append("\t".join([name + ".png", str(columns), str(len(rows)), str(level),
                                "1" if transform == "rot180" else "0", "/".join(rows)]))
    with open(os.path.join(OUT, "manifest.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
