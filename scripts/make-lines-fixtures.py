#!/usr/bin/env python3
"""Writes the fixtures of the lines localisation mode into tests/data/lines/ (zint, OpenCV).

Thin-bar and low-contrast 1D codes, QR codes whose binarized contours break apart, and small
rotated QR codes. manifest.txt lists one fixture a line: file, format name, text.
"""
import os
import subprocess
import tempfile

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "lines")


def zint(barcode, data, options=()):
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "z.png")
        subprocess.run(["zint", "-b", str(barcode), "--scale=0.5", "--notext", "-o", png, "-d", data] + list(options),
                       check=True, capture_output=True)
        return cv2.imread(png, cv2.IMREAD_GRAYSCALE)


def scaled(base, module, quiet):
    h, w = base.shape
    img = cv2.resize(base, (w * module, h * module), interpolation=cv2.INTER_NEAREST)
    return cv2.copyMakeBorder(img, quiet, quiet, quiet, quiet, cv2.BORDER_CONSTANT, value=255)


def thin_bars(img, by):
    # Light grows into the bars: each bar loses `by` pixels on both sides.
    return cv2.dilate(img, np.ones((1, 2 * by + 1), np.uint8))


def low_contrast(img, lo, hi, sigma, rng):
    out = lo + (img.astype(np.float32) / 255.0) * (hi - lo)
    out += rng.normal(0, sigma, img.shape)
    return np.clip(out, 0, 255).astype(np.uint8)


def rotated(img, degrees):
    h, w = img.shape
    m = cv2.getRotationMatrix2D((w / 2, h / 2), degrees, 1.0)
    cos, sin = abs(m[0, 0]), abs(m[0, 1])
    nw, nh = int(h * sin + w * cos) + 2, int(h * cos + w * sin) + 2
    m[0, 2] += nw / 2 - w / 2
    m[1, 2] += nh / 2 - h / 2
    return cv2.warpAffine(img, m, (nw, nh), flags=cv2.INTER_LINEAR, borderValue=255)


def scratched(img, pitch, width):
    # Light scratches across the symbol cut its dark areas into pieces.
    out = img.copy()
    h, w = out.shape
    for x in range(-h, w, pitch):
        cv2.line(out, (x, 0), (x + h, h), 255, width)
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(31)
    fixtures = []

    code128 = zint(20, "LINES-128")
    ean13 = zint(13, "590123412345")
    fixtures.append(("code128_thin.png", "CODE_128", "LINES-128", thin_bars(scaled(code128, 3, 20), 1)))
    fixtures.append(("ean13_thin.png", "EAN_13", "5901234123457", thin_bars(scaled(ean13, 6, 24), 1)))
    fixtures.append(("code128_low_contrast.png", "CODE_128", "LINES-128",
                     low_contrast(scaled(code128, 2, 20), 105, 150, 6, rng)))
    fixtures.append(("ean13_low_contrast.png", "EAN_13", "5901234123457",
                     low_contrast(scaled(ean13, 2, 20), 105, 150, 6, rng)))

    qr = zint(58, "Lines QR", ["--vers=2"])
    fixtures.append(("qr_scratched.png", "QR_CODE", "Lines QR", scratched(scaled(qr, 6, 24), 9, 1)))
    small = zint(58, "Small QR", ["--vers=1"])
    for degrees in (33, 45):
        fixtures.append(("qr_small_rotated_%d.png" % degrees, "QR_CODE", "Small QR",
                         rotated(scaled(small, 3, 12), degrees)))

    with open(os.path.join(OUT, "manifest.txt"), "w") as manifest:
        for name, fmt, text, img in fixtures:
            cv2.imwrite(os.path.join(OUT, name), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            manifest.write("%s\t%s\t%s\n" % (name, fmt, text))


if __name__ == "__main__":
    main()
