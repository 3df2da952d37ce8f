#!/usr/bin/python3
"""PDF417 symbols for the localisation tests: zint's module dump drawn at 2 to 4 pixels a
module (rows three modules high), turned or keystoned with OpenCV and binarized, with the
symbol's true corners.

Needs zint and python3-opencv (Debian). Writes tests/data/pdf417areas/*.png and
manifest.txt (file, then the four corners clockwise from the symbol's top-left, as x y pairs).
Run from anywhere: /usr/bin/python3 scripts/make-pdf417-area-fixtures.py
"""
import os
import subprocess

import cv2
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "pdf417areas")
TEXT = "Korvath PDF417 area 0123456789"
COLUMNS = 3
ROW_HEIGHT = 3  # modules


def modules():
    out = subprocess.run(["zint", "--dump", "-b", "PDF417", f"--cols={COLUMNS}", "-d", TEXT], check=True,
                         capture_output=True, text=True).stdout
    width = 17 * (COLUMNS + 4) + 1
    rows = ["".join(bin(int(h, 16))[2:].zfill(4) for h in line.replace(" ", ""))[:width] for line in out.splitlines()]
    return [[int(b) for b in r] for r in rows for _ in range(ROW_HEIGHT)]


def draw(mods, scale, quiet):
    h, w = len(mods), len(mods[0])
    img = np.full(((h + 2 * quiet) * scale, (w + 2 * quiet) * scale), 255, np.uint8)
    for y, row in enumerate(mods):
        for x, v in enumerate(row):
            if v:
                img[(y + quiet) * scale:(y + quiet + 1) * scale, (x + quiet) * scale:(x + quiet + 1) * scale] = 0
    x0, y0 = quiet * scale, quiet * scale
    x1, y1 = x0 + w * scale - 1, y0 + h * scale - 1
    return img, np.float32([[x0, y0], [x1, y0], [x1, y1], [x0, y1]])


def warp(img, corners, angle, keystone):
    """Turns by angle degrees (clockwise on screen) and narrows the right side by keystone
    (a share of the height) onto a canvas that holds the whole result."""
    h, w = img.shape
    src = np.float32([[0, 0], [w - 1, 0], [w - 1, h - 1], [0, h - 1]])
    dst = src.copy()
    dst[1] += [0, keystone * h]
    dst[2] -= [0, keystone * h]
    c, s = np.cos(np.radians(angle)), np.sin(np.radians(angle))
    dst = dst @ np.float32([[c, s], [-s, c]])
    dst -= dst.min(axis=0) - 6
    size = (int(round(dst[:, 0].max())) + 7, int(round(dst[:, 1].max())) + 7)
    m = cv2.getPerspectiveTransform(src, np.float32(dst))
    out = cv2.warpPerspective(img, m, size, flags=cv2.INTER_LINEAR, borderValue=255)
    _, out = cv2.threshold(out, 128, 255, cv2.THRESH_BINARY)
    pts = cv2.perspectiveTransform(corners.reshape(-1, 1, 2), m).reshape(-1, 2)
    return out, pts


def main():
    os.makedirs(OUT, exist_ok=True)
    mods = modules()
    cases = [("straight_m3", 3, 0, 0.0), ("turn10_m2", 2, 10, 0.0), ("turn90_m3", 3, 90, 0.0),
             ("turn180_m4", 4, 180, 0.0), ("keystone_m3", 3, 0, 0.06)]
    lines = []
    for name, scale, angle, keystone in cases:
        img, corners = draw(mods, scale, 3)
        out, pts = warp(img, corners, angle, keystone)
        file = f"{name}.png"
        cv2.imwrite(os.path.join(OUT, file), out, [cv2.IMWRITE_PNG_BILEVEL, 1])
        lines.append(f"{file} " + " ".join(f"{x:.1f} {y:.1f}" for x, y in pts))
    with open(os.path.join(OUT, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
