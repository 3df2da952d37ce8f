#!/usr/bin/python3
"""Writes the region-predetection fixtures of tests/data/predetect/.

- label_qr.png, corner_qr.png: the QR codes the tests place on a red label of a 4000 x 3000
  scene and in the corner of a grey document (the scenes themselves are drawn by the tests);
- centre_code128.png, centre_qr.png: small grey images with one code in the middle.
Needs zint and python3-opencv (Debian). Run from the repository root:
    /usr/bin/python3 scripts/make-predetect-fixtures.py
"""
import os
import subprocess

import cv2
import numpy as np

OUT = os.path.join("tests", "data", "predetect")


def dump(symbology, data):
    rows = subprocess.run(["zint", "-b", symbology, "--dump", "-d", data], check=True,
                          capture_output=True, text=True).stdout.split("\n")
    bits = []
    for line in rows:
        line = line.strip()
        if not line:
            continue
        row = []
        for nibble in line.replace(" ", ""):
            v = int(nibble, 16)
            row += [(v >> (3 - k)) & 1 for k in range(4)]
        bits.append(row)
    if len(bits) > 1:  # square matrix symbol: as many columns as rows
        return [r[:len(bits)] for r in bits]
    last = max(i for i, b in enumerate(bits[0]) if b)
    return [bits[0][:last + 1]]


def draw_modules(modules, module, quiet, bar_height=None):
    """Black modules on white, `module` pixels each, with a quiet zone of `quiet` modules."""
    rows = len(modules) if bar_height is None else 1
    cols = len(modules[0])
    h = (rows * module if bar_height is None else bar_height) + 2 * quiet * module
    w = cols * module + 2 * quiet * module
    img = np.full((h, w), 255, np.uint8)
    for y in range(rows):
        for x in range(cols):
            if modules[y][x]:
                y0 = quiet * module + y * module
                y1 = y0 + (module if bar_height is None else bar_height)
                x0 = quiet * module + x * module
                img[y0:y1, x0:x0 + module] = 0
    return img


def centre(name, code):
    h, w = 480, 640
    img = np.full((h, w), 225, np.uint8)
    ch, cw = code.shape
    img[(h - ch) // 2:(h - ch) // 2 + ch, (w - cw) // 2:(w - cw) // 2 + cw] = code
    cv2.imwrite(os.path.join(OUT, name), img)


def main():
    os.makedirs(OUT, exist_ok=True)
    # The large scenes are drawn by the tests around these codes.
    cv2.imwrite(os.path.join(OUT, "label_qr.png"), draw_modules(dump("QRCODE", "KORVATH RED LABEL 32"), 10, 4))
    cv2.imwrite(os.path.join(OUT, "corner_qr.png"), draw_modules(dump("QRCODE", "GREY DOC CORNER"), 5, 4))
    centre("centre_code128.png", draw_modules(dump("CODE128", "KV-2026-0032"), 2, 10, bar_height=90))
    centre("centre_qr.png", draw_modules(dump("QRCODE", "CENTRE 32"), 6, 4))


if __name__ == "__main__":
    main()
