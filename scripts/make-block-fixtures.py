#!/usr/bin/python3
"""Binarized contour fixtures of the block tests: zint symbols and a page of Hershey text; and
one grey image, a blurred MaxiCode, that its tests binarize themselves.

Needs zint and python3-opencv (Debian). Writes tests/data/blocks/*.png.
"""
import os
import subprocess
import tempfile

import cv2
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "blocks")


def zint(name, args, pad=16):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "s.png")
        subprocess.run(["zint", "-o", path, "--quietzones"] + args, check=True)
        image = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    image = cv2.copyMakeBorder(image, pad, pad, pad, pad, cv2.BORDER_CONSTANT, value=255)
    _, binary = cv2.threshold(image, 128, 255, cv2.THRESH_BINARY)
    cv2.imwrite(os.path.join(OUT, name), binary, [cv2.IMWRITE_PNG_BILEVEL, 1])


def blurred_maxicode(name):
    """A MaxiCode as zint draws it (hexagons and bull's eye) at twice its size, blurred by 0.8 px
    and kept grey: blur rounds the bull's eye's rings, and once binarized one of them passes the
    QR finder test."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "s.png")
        subprocess.run(["zint", "-o", path, "-b", "MAXICODE", "--mode=4", "--scale=0.5", "-d", "KORVATH BULLS EYE"],
                       check=True)
        image = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    h, w = image.shape
    image = cv2.resize(image, (w * 2, h * 2), interpolation=cv2.INTER_NEAREST)
    image = cv2.copyMakeBorder(image, 16, 16, 16, 16, cv2.BORDER_CONSTANT, value=255)
    cv2.imwrite(os.path.join(OUT, name), cv2.GaussianBlur(image, (0, 0), 0.8), [cv2.IMWRITE_PNG_COMPRESSION, 9])


def text_page(name):
    # Tall enough that the region's largest character size (rows / 16) admits the letters.
    page = np.full((480, 420), 255, np.uint8)
    lines = ["Korvath reads barcodes", "from printed pages and", "labels in many formats:",
             "QR Code, DataMatrix, PDF417", "and the 1D families too.", "Text around a symbol",
             "is found and measured", "before the statistics", "and lines modes run on", "the binarized region."]
    for k, line in enumerate(lines):
        cv2.putText(page, line, (10, 34 + 44 * k), cv2.FONT_HERSHEY_SIMPLEX, 0.8, 0, 2, cv2.LINE_8)
    cv2.imwrite(os.path.join(OUT, name), page, [cv2.IMWRITE_PNG_BILEVEL, 1])


def main():
    os.makedirs(OUT, exist_ok=True)
    zint("qr.png", ["-b", "QRCODE", "--scale=2", "-d", "Korvath"])
    zint("datamatrix.png", ["-b", "DATAMATRIX", "--scale=2", "-d", "Korvath blocks"])
    zint("code128.png", ["-b", "CODE128", "--scale=1", "--height=40", "-d", "KORVATH-128"])
    zint("pdf417.png", ["-b", "PDF417", "--scale=1", "-d", "Korvath"])
    blurred_maxicode("maxicode-blur.png")
    text_page("text.png")


if __name__ == "__main__":
    main()
