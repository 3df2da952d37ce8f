#!/usr/bin/python3
"""Warped symbol fixtures of the decode-stage crop tests: zint QR, DataMatrix and Code 128
symbols (no quiet zone) pasted on white, warped by a known perspective transform with OpenCV.

Needs zint and python3-opencv (Debian). Writes tests/data/decode/*.png and corners.txt, one
line per image: its name, then the symbol's true corners in the warped image (top left, top
right, bottom right, bottom left, x y each, two decimals) and the module size in pixels.
Run from the repository root: /usr/bin/python3 scripts/make-decode-fixtures.py
"""
import os
import subprocess
import tempfile

import cv2
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "decode")
SIZE = (240, 200)  # width, height of every fixture


def render(args):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "s.png")
        subprocess.run(["zint", "-o", path, "--noquietzones", "--notext"] + args, check=True)
        return cv2.imread(path, cv2.IMREAD_GRAYSCALE)


def warp(name, symbol, module, target):
    h, w = symbol.shape
    source = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
    destination = np.float32(target)
    matrix = cv2.getPerspectiveTransform(source, destination)
    page = cv2.warpPerspective(symbol, matrix, SIZE, flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                               borderValue=255)
    page = cv2.GaussianBlur(page, (3, 3), 0.6)
    cv2.imwrite(os.path.join(OUT, name + ".png"), page)
    scale = np.mean([np.linalg.norm(destination[i] - destination[(i + 1) % 4]) for i in range(4)]) / \
        np.mean([w, h])
    corners = " ".join("%.2f %.2f" % (x, y) for x, y in target)
    return "%s %s %.2f\n" % (name, corners, module * scale)


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = []
    qr = render(["-b", "QRCODE", "--scale=1.5", "-d", "Korvath decode"])
    lines.append(warp("qr_warped", qr, 3, [[62, 40], [172, 46], [190, 168], [42, 160]]))
    dm = render(["-b", "DATAMATRIX", "--scale=1.5", "-d", "Korvath 123"])
    lines.append(warp("datamatrix_warped", dm, 3, [[72, 50], [162, 58], [178, 156], [58, 148]]))
    code128 = render(["-b", "CODE128", "--scale=1", "--height=25", "-d", "K128"])
    lines.append(warp("code128_warped", code128, 2, [[30, 70], [205, 84], [200, 138], [26, 126]]))
    with open(os.path.join(OUT, "corners.txt"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
