#!/usr/bin/python3
"""Warped symbols for the format-classification tests: zint module dumps drawn at a
known scale, warped with OpenCV, binarized, with their true corners.

Needs zint and python3-opencv (Debian). Writes tests/data/classify/*.png and
manifest.txt (name, family bit, then the four corners clockwise from the
symbol's top-left, as x y pairs).
Run from anywhere: /usr/bin/python3 scripts/make-classify-fixtures.py
"""
import os
import subprocess

import cv2
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "classify")


def dump(args):
    out = subprocess.run(["zint", "--dump"] + args, check=True, capture_output=True, text=True).stdout
    return ["".join(bin(int(h, 16))[2:].zfill(4) for h in line.replace(" ", "")) for line in out.splitlines()]


def matrix(args, width=None):
    rows = dump(args)
    n = width or len(rows)
    return [[int(b) for b in r[:n]] for r in rows]


def linear(args, height_modules):
    bits = dump(args)[0].rstrip("0")
    return [[int(b) for b in bits] for _ in range(height_modules)]


def draw(modules, scale, quiet):
    h, w = len(modules), len(modules[0])
    img = np.full(((h + 2 * quiet) * scale, (w + 2 * quiet) * scale), 255, np.uint8)
    for y, row in enumerate(modules):
        for x, v in enumerate(row):
            if v:
                img[(y + quiet) * scale:(y + quiet + 1) * scale, (x + quiet) * scale:(x + quiet + 1) * scale] = 0
    x0, y0 = quiet * scale, quiet * scale
    x1, y1 = x0 + w * scale - 1, y0 + h * scale - 1
    return img, np.float32([[x0, y0], [x1, y0], [x1, y1], [x0, y1]])


def warp(img, corners, angle, skew):
    """Rotates by angle degrees and pulls the top-right corner by skew (a share of the
    width) onto a canvas that holds the whole result."""
    h, w = img.shape
    src = np.float32([[0, 0], [w - 1, 0], [w - 1, h - 1], [0, h - 1]])
    dst = src.copy()
    dst[1] += [-skew * w, skew * h * 0.5]
    c, s = np.cos(np.radians(angle)), np.sin(np.radians(angle))
    dst = dst @ np.float32([[c, s], [-s, c]])
    dst -= dst.min(axis=0) - 8
    size = (int(dst[:, 0].max()) + 9, int(dst[:, 1].max()) + 9)
    m = cv2.getPerspectiveTransform(src, np.float32(dst))
    out = cv2.warpPerspective(img, m, size, flags=cv2.INTER_LINEAR, borderValue=255)
    _, out = cv2.threshold(out, 128, 255, cv2.THRESH_BINARY)
    pts = cv2.perspectiveTransform(corners.reshape(-1, 1, 2), m).reshape(-1, 2)
    return out, pts


def main():
    os.makedirs(OUT, exist_ok=True)
    symbols = [
        ("qr", 8, matrix(["-b", "QRCODE", "--vers=2", "-d", "Korvath classify"], 25), 5),
        ("datamatrix", 4, matrix(["-b", "DATAMATRIX", "--square", "-d", "Korvath DataMatrix"]), 6),
        ("code128", 1, linear(["-b", "CODE128", "-d", "Korvath 128"], 30), 2),
        ("ean13", 1, linear(["-b", "EANX", "-d", "590123412345"], 40), 3),
    ]
    warps = [("a0", 0, 0.0), ("a17", 17, 0.04), ("a200", 200, 0.08)]
    lines = []
    for name, family, modules, scale in symbols:
        img, corners = draw(modules, scale, 4)
        for tag, angle, skew in warps:
            out, pts = warp(img, corners, angle, skew)
            file = f"{name}_{tag}.png"
            cv2.imwrite(os.path.join(OUT, file), out, [cv2.IMWRITE_PNG_BILEVEL, 1])
            lines.append(f"{file} {family} " + " ".join(f"{x:.1f} {y:.1f}" for x, y in pts))
    with open(os.path.join(OUT, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
