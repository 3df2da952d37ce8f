#!/usr/bin/python3
# Writes tests/data/dmre/: DataMatrix rectangular extension symbols of 8 and 12 rows (zint
# --dmre --vers=31..38, 8 x 48 up to 12 x 88) rendered as 8-bit grey images with a margin of two
# modules, upright at 2 and 3 px a module and a few turned by 12 degrees. manifest.tsv: file, text.
# Run with a Python that has OpenCV (Debian python3-opencv): /usr/bin/python3.
import importlib.util
import os

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "data", "dmre")
MARGIN = 2

# zint's DataMatrix dump as bit rows, as the grid fixtures read it.
_spec = importlib.util.spec_from_file_location(
    "dm_fixtures", os.path.join(ROOT, "scripts", "make-datamatrix-fixtures.py"))
DM = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(DM)


def modules(version, text):
    rows = DM.zint_dump(["--dmre", "--vers=%d" % version, "-d", text])
    columns = sum(rows[-1])  # the solid bottom row of the finder
    return np.array([r[:columns] for r in rows], np.uint8)


def render(grid, scale, angle):
    h, w = grid.shape
    img = np.where(grid == 1, 0, 255).astype(np.uint8)
    img = cv2.copyMakeBorder(img, MARGIN, MARGIN, MARGIN, MARGIN, cv2.BORDER_CONSTANT, value=255)
    img = cv2.resize(img, None, fx=scale, fy=scale, interpolation=cv2.INTER_NEAREST)
    if angle:
        # Room for the turned ends: sin 12 degrees of half the width above and below.
        pad = img.shape[1] // 9 + 8
        img = cv2.copyMakeBorder(img, pad, pad, 8, 8, cv2.BORDER_CONSTANT, value=255)
        centre = (img.shape[1] / 2, img.shape[0] / 2)
        rot = cv2.getRotationMatrix2D(centre, angle, 1.0)
        img = cv2.warpAffine(img, rot, (img.shape[1], img.shape[0]), flags=cv2.INTER_LINEAR, borderValue=255)
    return img


def main():
    os.makedirs(OUT, exist_ok=True)
    manifest = []
    for version in range(31, 39):
        for text in ("1234", "DMRE1234"):
            grid = modules(version, text)
            # Turned: the shorter sizes of each row count. (8 x 80 and longer, turned by more than
            # a few degrees, fill too little of their bounding box for the candidate range test.)
            turned = text == "1234" and version in (31, 32, 37, 38)
            for scale, angle in ((2, 0), (3, 0)) + (((3, 12),) if turned else ()):
                name = "v%d-%s-%dpx%s.png" % (version, text, scale, "-turned" if angle else "")
                cv2.imwrite(os.path.join(OUT, name), render(grid, scale, angle))
                manifest.append((name, text))
    with open(os.path.join(OUT, "manifest.tsv"), "w") as f:
        for name, text in manifest:
            f.write("%s\t%s\n" % (name, text))


if __name__ == "__main__":
    main()
