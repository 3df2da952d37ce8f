#!/usr/bin/python3
"""A long blurred Code 128 for the strip deblur tests (tests/data/decode/): upright bars of 4 px
modules with a Gaussian blur, once with wide margins and once cut 30 px beyond the quiet zones.
strip-tilt.txt lists, per image, its name, the text, the module size and the corners (x y, from
the top left, clockwise) of a located area whose ends lean against the bars: the right end by
8 degrees, the left end by -6 degrees, each about its midpoint."""
import math
import os
import subprocess

import cv2
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "decode")
TEXT = "TILT-END-128"
MODULE = 4
HEIGHT = 100
SIGMA = 3.2  # pixels: where the upright area reads and a leaning one does not
MARGINS = {"strip-tilt-wide": 180, "strip-tilt-tight": 70}  # pixels beside the code (quiet zone included)
TOP = 30
RIGHT, LEFT = 8, -6  # degrees the located ends lean against the bars


def modules():
    out = subprocess.run(["zint", "-b", "20", "-d", TEXT, "--dump"], check=True, capture_output=True,
                         text=True).stdout
    bits = []
    for ch in out.splitlines()[0].replace(" ", ""):
        v = int(ch, 16)
        bits += [(v >> b) & 1 for b in (3, 2, 1, 0)]
    while bits and bits[-1] == 0:
        bits.pop()
    return bits


def main():
    bits = modules()
    length = len(bits) * MODULE
    lines = ["# name text module corners (x y) x 4: ends leaning %g (right) and %g (left) degrees" % (RIGHT, LEFT)]
    for name, margin in MARGINS.items():
        width = length + 2 * margin
        img = np.full((HEIGHT + 2 * TOP, width), 255, np.uint8)
        for i, bit in enumerate(bits):
            if bit:
                x = margin + i * MODULE
                img[TOP:TOP + HEIGHT, x:x + MODULE] = 0
        img = cv2.GaussianBlur(img, (0, 0), SIGMA)
        cv2.imwrite(os.path.join(OUT, name + ".png"), img)
        x0, x1, y0, y1 = margin, margin + length - 1, TOP, TOP + HEIGHT - 1
        right = (HEIGHT / 2) * math.tan(math.radians(RIGHT))
        left = (HEIGHT / 2) * math.tan(math.radians(LEFT))
        corners = [(x0 - left, y0), (x1 + right, y0), (x1 - right, y1), (x0 + left, y1)]
        lines.append("%s %s %d %s" % (name, TEXT, MODULE,
                                      " ".join("%d %d" % (round(x), round(y)) for x, y in corners)))
    with open(os.path.join(OUT, "strip-tilt.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
