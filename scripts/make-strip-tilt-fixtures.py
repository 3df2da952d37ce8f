#!/usr/bin/python3
"""A long blurred Code 128 for the strip deblur tests (tests/data/decode/strip-tilt.png): upright
bars of 4 px modules with a Gaussian blur, 180 px of white beside the code. strip-tilt.txt gives
the name, the text, the module size and the corners (x y, from the top left, clockwise) of a
located area whose ends lean against the bars: the right end by 8 degrees, the left end by -6
degrees, each about its midpoint."""
import importlib.util
import math
import os

import cv2
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "decode")
TEXT = "TILT-END-128"
MODULE = 4
HEIGHT = 100
SIGMA = 3.2  # pixels: where the upright area reads and a leaning one does not
MARGIN = 180  # pixels beside the code, quiet zone included
TOP = 12
RIGHT, LEFT = 8, -6  # degrees the located ends lean against the bars

# zint's module dump of a one-row symbol, as the element-width tables read it.
_spec = importlib.util.spec_from_file_location(
    "oned_fixtures", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-oned-fixtures.py"))
ONED = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ONED)


def main():
    bits = [int(b) for b in ONED.modules("20", TEXT)]
    length = len(bits) * MODULE
    img = np.full((HEIGHT + 2 * TOP, length + 2 * MARGIN), 255, np.uint8)
    for i, bit in enumerate(bits):
        if bit:
            x = MARGIN + i * MODULE
            img[TOP:TOP + HEIGHT, x:x + MODULE] = 0
    img = cv2.GaussianBlur(img, (0, 0), SIGMA)
    cv2.imwrite(os.path.join(OUT, "strip-tilt.png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
    x0, x1, y0, y1 = MARGIN, MARGIN + length - 1, TOP, TOP + HEIGHT - 1
    right = (HEIGHT / 2) * math.tan(math.radians(RIGHT))
    left = (HEIGHT / 2) * math.tan(math.radians(LEFT))
    corners = [(x0 - left, y0), (x1 + right, y0), (x1 - right, y1), (x0 + left, y1)]
    with open(os.path.join(OUT, "strip-tilt.txt"), "w") as f:
        f.write("# name text module corners (x y) x 4: ends leaning %g (right) and %g (left) degrees\n" % (RIGHT, LEFT))
        f.write("strip-tilt %s %d %s\n" % (TEXT, MODULE, " ".join("%d %d" % (round(x), round(y)) for x, y in corners)))


if __name__ == "__main__":
    main()
