#!/usr/bin/python3
"""Writes the direct-scan fixtures of tests/data/scan/ (zint and OpenCV).

Each page holds one code in a setting that breaks contour tracing: touching the image border,
on a busy printed background, or with a gap cut through its finder. The located-area fixtures
(Aztec, Micro QR) hold one clean symbol each; the aztec_<size>_<degrees> images hold Aztec symbols
at 3 px a module, turned and tilted (the tilt drawn by the read-rate benchmark's helper).
Run from the repository root: /usr/bin/python3 scripts/make-scan-fixtures.py
"""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "scan")


def symbol(kind, data, scale, extra=()):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "s.png")
        subprocess.run(["zint", "-b", kind, "--scale=%g" % scale, "--notext", "-o", path, "-d", data, *extra],
                       check=True, capture_output=True)
        image = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    return np.where(image < 128, 0, 255).astype(np.uint8)


def page(width, height, value=255):
    return np.full((height, width), value, np.uint8)


def paste(canvas, image, x, y):
    h, w = image.shape
    canvas[y:y + h, x:x + w] = image


def busy(width, height, seed):
    """Printed-looking clutter: short strokes, small letters and a dot screen."""
    rng = np.random.default_rng(seed)
    canvas = page(width, height)
    for y in range(0, height, 5):
        for x in range((y // 5) % 2 * 2, width, 4):
            canvas[y, x] = 0
    for _ in range(60):
        x, y = int(rng.integers(0, width)), int(rng.integers(0, height))
        text = "".join(chr(int(c)) for c in rng.integers(65, 91, 4))
        cv2.putText(canvas, text, (x, y), cv2.FONT_HERSHEY_PLAIN, 0.8, 0, 1, cv2.LINE_8)
    for _ in range(30):
        x0, y0 = int(rng.integers(0, width)), int(rng.integers(0, height))
        cv2.line(canvas, (x0, y0), (x0 + int(rng.integers(-30, 30)), y0 + int(rng.integers(-30, 30))), 0, 1)
    return canvas


def clear(canvas, x, y, w, h, margin):
    canvas[max(0, y - margin):y + h + margin, max(0, x - margin):x + w + margin] = 255


def write(name, image):
    cv2.imwrite(os.path.join(OUT, name), image, [cv2.IMWRITE_PNG_COMPRESSION, 9])


# name, data: compact with 3 and 4 layers, full range with 5.
AZTEC_TURNS = [("compact3", "Korvath scans compact Aztec: four layers"),
               ("compact4", "Korvath scans compact Aztec symbols with four layers of data."),
               ("full5", "Korvath reads full-range Aztec by the direct scan alone, six layers deep, at three pixels "
                         "a module; the reference grid runs through it.")]



def main():
    os.makedirs(OUT, exist_ok=True)

    # A QR Code whose bottom quiet zone is cut off by the image border.
    qr = symbol("QRCODE", "Korvath border QR", 3, ["--noquietzones"])
    canvas = page(qr.shape[1] + 60, qr.shape[0] + 30)
    paste(canvas, qr, 30, 30)
    write("border_qr.png", canvas)

    # Code 128 whose bars run off the top and bottom of the image.
    c128 = symbol("CODE128", "SCAN-128", 1, ["--height=60", "--noquietzones"])
    canvas = page(c128.shape[1] + 60, 70)
    paste(canvas, c128[:70, :], 30, 0)
    write("border_code128.png", canvas)

    # EAN-13 on a busy printed page (a narrow light margin around the code only).
    ean = symbol("EANX", "590123412345", 1, ["--height=40"])
    canvas = busy(ean.shape[1] + 120, ean.shape[0] + 100, 7)
    x, y = 60, 50
    clear(canvas, x, y, ean.shape[1], ean.shape[0], 2)
    paste(canvas, ean, x, y)
    write("busy_ean13.png", canvas)

    # DataMatrix on the same kind of page.
    dm = symbol("DATAMATRIX", "Korvath busy DM", 4, ["--noquietzones"])
    canvas = busy(dm.shape[1] + 120, dm.shape[0] + 100, 11)
    x, y = 60, 50
    clear(canvas, x, y, dm.shape[1], dm.shape[0], 6)
    paste(canvas, dm, x, y)
    write("busy_datamatrix.png", canvas)

    # A QR Code with light gaps cut through the outer ring of every finder (zint draws modules
    # of 2 x scale pixels and no quiet zone).
    qr = symbol("QRCODE", "Korvath broken finder", 3)
    m = 6
    size = qr.shape[1]
    for fx, fy in ((0, 0), (size - 7 * m, 0), (0, size - 7 * m)):
        qr[fy:fy + m, fx + m + 2:fx + m + 4] = 255
        qr[fy + 6 * m:fy + 7 * m, fx + 5 * m + 2:fx + 5 * m + 4] = 255
    canvas = page(qr.shape[1] + 40, qr.shape[0] + 40)
    paste(canvas, qr, 20, 20)
    write("broken_qr.png", canvas)

    # Code 128 with its bars along the rows: only the turned pass crosses them.
    c128 = symbol("CODE128", "TURNED-128", 1, ["--height=30"])
    canvas = page(c128.shape[0] + 40, c128.shape[1] + 40)
    paste(canvas, np.ascontiguousarray(np.rot90(c128)), 20, 20)
    write("vertical_code128.png", canvas)

    # Two QR Codes on the same rows: the row is scanned again right of the first.
    left = symbol("QRCODE", "Korvath left", 2)
    right = symbol("QRCODE", "Korvath right", 2)
    canvas = page(left.shape[1] + right.shape[1] + 60, max(left.shape[0], right.shape[0]) + 40)
    paste(canvas, left, 20, 20)
    paste(canvas, right, left.shape[1] + 40, 20)
    write("pair_qr.png", canvas)

    # Located-area fixtures for formats decoded elsewhere.
    az = symbol("AZTEC", "Korvath Aztec", 4)
    canvas = page(az.shape[1] + 40, az.shape[0] + 40)
    paste(canvas, az, 20, 20)
    write("aztec.png", canvas)
    mqr = symbol("MICROQR", "KORVATH", 5)
    canvas = page(mqr.shape[1] + 40, mqr.shape[0] + 40)
    paste(canvas, mqr, 20, 20)
    write("microqr.png", canvas)

    # Aztec symbols at 3 pixels a module, upright, quarter-turned and tilted by a few degrees:
    # at that size a pixel's error in the bull's eye moves the outer modules by one.
    for name, data in AZTEC_TURNS:
        az = symbol("AZTEC", data, 1.5)
        upright = cv2.copyMakeBorder(az, 24, 24, 24, 24, cv2.BORDER_CONSTANT, value=255)
        for turn in (0, 90, 180, 270):
            write("aztec_%s_%d.png" % (name, turn), np.ascontiguousarray(np.rot90(upright, turn // 90)))
        for angle in (4, -9):
            write("aztec_%s_%d.png" % (name, angle), rr.rotated(upright, angle))


if __name__ == "__main__":
    main()
