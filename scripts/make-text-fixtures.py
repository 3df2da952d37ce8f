#!/usr/bin/python3
"""Document pages of the text-filter tests: lines of Hershey text (level, slanted by 30 degrees
or turned by 90 degrees) around a Code 128 and a QR code.

Needs zint and python3-opencv (Debian). Writes tests/data/text/*.png (bilevel).
"""
import os
import subprocess
import tempfile

import cv2
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "text")

# Label words and numbers; their upright strokes in bold type look like bars to the locators.
WORDS = ("invoice shipment parcel label order number customer address street city postal code "
         "weight date delivery service item total tax lot 1101 2017 1411 111 4711 1117 ID: No. "
         "Ltd. Hill Mill Ill.").split()


def symbol(args):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "s.png")
        subprocess.run(["zint", "-o", path, "--quietzones"] + args, check=True)
        image = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    _, binary = cv2.threshold(image, 128, 255, cv2.THRESH_BINARY)
    return binary


def text_block(width, height, seed, scale=0.6, pitch=24):
    """Lines of bold words filling a width x height block, dark on light."""
    rng = np.random.RandomState(seed)
    block = np.full((height, width), 255, np.uint8)
    y = pitch
    while y < height - 4:
        words, line = [], ""
        while True:
            word = WORDS[rng.randint(len(WORDS))]
            candidate = (line + " " + word).strip()
            (w, _), _ = cv2.getTextSize(candidate, cv2.FONT_HERSHEY_SIMPLEX, scale, 2)
            if w > width - 8:
                break
            line = candidate
        cv2.putText(block, line, (4, y), cv2.FONT_HERSHEY_SIMPLEX, scale, 0, 2, cv2.LINE_8)
        y += pitch
    return block


def turned(block, degrees):
    """The block turned by the angle (counter-clockwise on screen) on a canvas that holds it."""
    h, w = block.shape
    m = cv2.getRotationMatrix2D((w / 2, h / 2), degrees, 1.0)
    c, s = abs(m[0, 0]), abs(m[0, 1])
    nw, nh = int(h * s + w * c), int(h * c + w * s)
    m[0, 2] += nw / 2 - w / 2
    m[1, 2] += nh / 2 - h / 2
    return cv2.warpAffine(block, m, (nw, nh), flags=cv2.INTER_NEAREST, borderValue=255)


def paste(page, image, x, y):
    h, w = image.shape
    region = page[y:y + h, x:x + w]
    np.minimum(region, image[:region.shape[0], :region.shape[1]], out=region)


def page(name, degrees):
    # Text above the codes: the orientation estimate takes its votes from the top cells first.
    sheet = np.full((760, 700), 255, np.uint8)
    code128 = symbol(["-b", "CODE128", "--scale=1", "--height=50", "-d", "KV-TEXT-128"])
    qr = symbol(["-b", "QRCODE", "--scale=4", "-d", "Korvath text filter"])
    bottom = 760 - 20 - max(code128.shape[0], qr.shape[0])
    paste(sheet, code128, 20, bottom)
    paste(sheet, qr, 700 - qr.shape[1] - 20, bottom)
    height = bottom - 40
    if degrees == 0:
        paste(sheet, text_block(660, height, 7), 20, 20)
    else:
        # Text turned about its centre, cut to the space above the codes.
        block = turned(text_block(1000, 1000, 11), degrees)
        cy, cx = block.shape[0] // 2, block.shape[1] // 2
        paste(sheet, block[cy - height // 2:cy - height // 2 + height, cx - 330:cx + 330], 20, 20)
    cv2.imwrite(os.path.join(OUT, name), sheet, [cv2.IMWRITE_PNG_BILEVEL, 1])


def main():
    os.makedirs(OUT, exist_ok=True)
    page("level.png", 0)
    page("slant30.png", 30)
    page("turned90.png", 90)


if __name__ == "__main__":
    main()
