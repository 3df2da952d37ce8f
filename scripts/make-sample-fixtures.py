#!/usr/bin/python3
"""Writes the fixtures of the ReadBarcodes tests into tests/data/samples/:
  control-chars.png  a QR code whose text holds a backslash, tab, line feed, carriage return,
                     GS, RS, EOT and DEL between letters
  three-pages.tif    a three-page TIFF: a QR code on pages 0 and 2, page 1 blank
Needs zint and OpenCV (the python with cv2 is /usr/bin/python3); run from anywhere:
/usr/bin/python3 scripts/make-sample-fixtures.py
"""
import os
import subprocess
import tempfile

import cv2
import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "tests", "data", "samples")


def qr(data, escapes=False):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "qr.png")
        subprocess.run(["zint", "-b", "QRCODE", "--quietzones", "--scale=2", "-o", path, "-d", data] +
                       (["--esc"] if escapes else []), check=True)
        return cv2.imread(path, cv2.IMREAD_GRAYSCALE)


def main():
    os.makedirs(OUT, exist_ok=True)
    # zint's escapes: \\ backslash, \t, \n, \r, \G group separator, \R record separator, \xNN.
    cv2.imwrite(os.path.join(OUT, "control-chars.png"), qr(r"A\\B\tC\nD\rE\GF\RG\x04H\x7FI", escapes=True))
    first, last = qr("TIFF PAGE 0"), qr("TIFF PAGE 2")
    blank = np.full(first.shape, 255, np.uint8)
    cv2.imwritemulti(os.path.join(OUT, "three-pages.tif"), [first, blank, last])


if __name__ == "__main__":
    main()
