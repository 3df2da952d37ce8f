#!/usr/bin/env python3
"""Writes the MaxiCode and stacked-row fixtures of the direct scan into tests/data/directscan/.

maxicode.txt lists each MaxiCode image with its bull's-eye centre (x y), its module size in
pixels and the text the reader returns (hex). stacked.txt lists each label of short linear rows
with the text of every row (hex, comma separated). dbar-stacked.png is a GS1 DataBar Stacked
symbol kept for the DataBar rows of the direct scan.
Run from the repository root with the python that has cv2:
    /usr/bin/python3 scripts/make-directscan-more-fixtures.py
"""
import os
import subprocess

import cv2
import numpy as np

OUT = os.path.join("tests", "data", "directscan")
TMP = os.path.join(OUT, "render.png")


def zint(args):
    subprocess.run(["zint"] + args + ["-o", TMP], check=True, capture_output=True)
    image = cv2.imread(TMP, cv2.IMREAD_GRAYSCALE)
    os.remove(TMP)
    return image


def bulls_eye_centre(image):
    """Centre of the light disc in the middle of a zint MaxiCode render."""
    _, labels, _, centroids = cv2.connectedComponentsWithStats((image >= 128).astype(np.uint8), connectivity=4)
    h, w = image.shape
    ys, xs = np.where(image < 128)
    cx, cy = (xs.min() + xs.max()) // 2, (ys.min() + ys.max()) // 2
    return centroids[labels[cy, cx]]


def busy_background(rng, h, w):
    """Light paper with grey print: text strokes and short lines that are no bull's-eye."""
    page = np.full((h, w), 235, np.uint8)
    for _ in range(40):
        x, y = int(rng.integers(0, w)), int(rng.integers(0, h))
        cv2.putText(page, "LOT %d" % rng.integers(100, 999), (x, y), cv2.FONT_HERSHEY_SIMPLEX,
                    float(rng.uniform(0.3, 0.7)), int(rng.integers(20, 120)), 1)
    for _ in range(25):
        x, y = int(rng.integers(0, w)), int(rng.integers(0, h))
        cv2.line(page, (x, y), (x + int(rng.integers(-40, 40)), y + int(rng.integers(-40, 40))),
                 int(rng.integers(40, 140)), int(rng.integers(1, 3)))
    return page


def maxicode(rng):
    symbols = [
        ("mode2", ["--mode=2", "--primary=152382802840001"], b"Direct scan two",
         b"152382802\x1d840\x1d001\x1dDirect scan two"),
        ("mode3", ["--mode=3", "--primary=B1050056999"], b"Direct scan three",
         b"B1050 \x1d056\x1d999\x1dDirect scan three"),
        ("mode4", ["--mode=4"], b"Direct scan four 0123", b"Direct scan four 0123"),
        ("mode5", ["--mode=5"], b"Direct scan five", b"Direct scan five"),
        ("mode6", ["--mode=6"], b"Direct scan six", b"Direct scan six"),
    ]
    # (module px, turn in degrees, placement): placement "border" puts the symbol's edge on the
    # image border, "busy" lays it on printed paper.
    looks = [(3, 0, "plain"), (4, 117, "busy"), (5, 245, "border"), (6, 330, "plain"), (8, 52, "border"),
             (5, 90, "busy")]
    listing = []
    for k, (name, args, data, text) in enumerate(symbols + symbols[:1]):
        px, turn, place = looks[k]
        path = os.path.join(OUT, "input.bin")
        with open(path, "wb") as f:
            f.write(data)
        base = zint(["-b", "MAXICODE", "--binary", "-i", path, "--scale=1"] + args)
        os.remove(path)
        centre = bulls_eye_centre(base)
        # zint draws about ten pixels a module at scale 1: 30 hexagon columns over its width.
        module = base.shape[1] / 30.0
        f = px / module
        small = cv2.resize(base, None, fx=f, fy=f, interpolation=cv2.INTER_AREA)
        centre = centre * f
        h, w = small.shape
        pad = 2 if place == "border" else int(6 * px)
        side = int(np.ceil(np.hypot(h, w))) + 2 * pad
        m = cv2.getRotationMatrix2D((w / 2, h / 2), turn, 1.0)
        m[0, 2] += side / 2 - w / 2
        m[1, 2] += side / 2 - h / 2
        turned = cv2.warpAffine(small, m, (side, side), flags=cv2.INTER_LINEAR, borderValue=255)
        c = m @ np.array([centre[0], centre[1], 1.0])
        if place == "border":
            # Cut to the symbol's dark extent so that it touches the top and left borders.
            ys, xs = np.where(turned < 128)
            x0, y0 = xs.min(), ys.min()
            turned = turned[y0:, x0:]
            c -= (x0, y0)
            turned = cv2.copyMakeBorder(turned, 0, 10, 0, 10, cv2.BORDER_CONSTANT, value=255)
        elif place == "busy":
            page = busy_background(rng, turned.shape[0] + 60, turned.shape[1] + 60)
            hole = page[30:-30, 30:-30]
            hole[:] = np.minimum(np.where(turned < 250, turned, hole), 255)
            turned = page
            c += (30, 30)
        file = "maxi-%s-%dpx-%d.png" % (name, px, turn)
        cv2.imwrite(os.path.join(OUT, file), turned)
        listing.append("%s %d %d %d %s" % (file, round(c[0]), round(c[1]), px, text.hex()))
    with open(os.path.join(OUT, "maxicode.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")


def linear_row(symbology, text, x, height):
    """One row x pixels a module and height pixels high, with a quiet zone of ten modules."""
    row = zint(["-b", symbology, "-d", text, "--height=1", "--scale=0.5", "--notext"])
    row = row[:1, :]
    row = cv2.copyMakeBorder(row, 0, 0, 10, 10, cv2.BORDER_CONSTANT, value=255)
    return cv2.resize(row, (row.shape[1] * x, height), interpolation=cv2.INTER_NEAREST)


def stacked():
    labels = [
        ("CODE128", ["LOT A1234", "EXP 2027", "SN 99812"], 2, 14, 2, 0),
        ("CODE39", ["PART 77", "REV C", "QTY 250", "BIN 4"], 2, 15, 1, 4),
        ("CODE128", ["ROW ONE", "ROW TWO", "ROW THREE", "ROW FOUR", "ROW FIVE"], 2, 14, 3, -7),
        ("CODE39", ["A1", "B22", "C333", "D4444", "E5", "F66"], 3, 16, 2, 10),
        ("CODE128", ["K-1", "K-22", "K-333", "K-4444"], 3, 16, 2, -10),
    ]
    listing = []
    for k, (symbology, texts, x, height, gap, skew) in enumerate(labels):
        rows = [linear_row(symbology, t, x, height) for t in texts]
        width = max(r.shape[1] for r in rows)
        stack = []
        for r in rows:
            stack.append(cv2.copyMakeBorder(r, 0, gap, 0, width - r.shape[1], cv2.BORDER_CONSTANT, value=255))
        label = cv2.copyMakeBorder(np.vstack(stack)[:-gap], 30, 30, 30, 30, cv2.BORDER_CONSTANT, value=255)
        if skew:
            h, w = label.shape
            side = int(np.ceil(np.hypot(h, w)))
            m = cv2.getRotationMatrix2D((w / 2, h / 2), skew, 1.0)
            m[0, 2] += side / 2 - w / 2
            m[1, 2] += side / 2 - h / 2
            label = cv2.warpAffine(label, m, (side, side), flags=cv2.INTER_LINEAR, borderValue=255)
            ys, xs = np.where(label < 200)
            label = label[max(0, ys.min() - 20):ys.max() + 20, max(0, xs.min() - 20):xs.max() + 20]
        file = "stacked-%s-%d.png" % (symbology.lower(), k)
        cv2.imwrite(os.path.join(OUT, file), label)
        listing.append("%s %s" % (file, ",".join(t.encode().hex() for t in texts)))
    with open(os.path.join(OUT, "stacked.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")
    stk = zint(["-b", "DBAR_STK", "-d", "9889876543210", "--scale=1"])
    cv2.imwrite(os.path.join(OUT, "dbar-stacked.png"),
                cv2.copyMakeBorder(stk, 20, 20, 20, 20, cv2.BORDER_CONSTANT, value=255))


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(7)
    maxicode(rng)
    stacked()


if __name__ == "__main__":
    main()
