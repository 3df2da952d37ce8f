#!/usr/bin/env python3
"""Writes the fixtures of the one-dimensional fast scan into tests/data/fastscan/ (zint, OpenCV).

Code 128, EAN-13, Code 39 and ITF at 1.5 to 4 pixel modules: upright, turned by 90 degrees,
slanted, under uneven light and at low contrast, several codes in one image, and one tall scene
(over 1024 rows); GS1 DataBar Omnidirectional and Expanded, upright and slanted. manifest.txt lists one fixture a line: file, then format name and text pairs
separated by tabs.
"""
import os
import subprocess
import tempfile

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "fastscan")

CODES = {
    "code128": (20, "FAST-128", "CODE_128", "FAST-128"),
    "ean13": (13, "590123412345", "EAN_13", "5901234123457"),
    "code39": (8, "FAST39", "CODE_39", "FAST39"),
    "itf": (3, "12345678", "ITF", "12345678"),
    "databar": (29, "2001234567890", "GS1 Databar Omnidirectional", "20012345678909"),
    "databar_expanded": (31, "[01]98898765432106[3202]012345[15]991231", "GS1 Databar Expanded",
                         "0198898765432106320201234515991231"),
}


def zint(barcode, data, height=40):
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "z.png")
        subprocess.run(["zint", "-b", str(barcode), "--scale=0.5", "--notext", "--height=%d" % height, "-o", png,
                        "-d", data], check=True, capture_output=True)
        img = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
    return cv2.threshold(img, 127, 255, cv2.THRESH_BINARY)[1]


def code(name, module, quiet=None, height=40):
    barcode, data, _, _ = CODES[name]
    base = zint(barcode, data, height)
    h, w = base.shape
    img = cv2.resize(base, (int(round(w * module)), int(round(h * module))), interpolation=cv2.INTER_AREA)
    q = quiet if quiet is not None else int(12 * module)
    return cv2.copyMakeBorder(img, q, q, q, q, cv2.BORDER_CONSTANT, value=255)


def rotated(img, degrees):
    h, w = img.shape
    m = cv2.getRotationMatrix2D((w / 2, h / 2), degrees, 1.0)
    cos, sin = abs(m[0, 0]), abs(m[0, 1])
    nw, nh = int(h * sin + w * cos) + 2, int(h * cos + w * sin) + 2
    m[0, 2] += nw / 2 - w / 2
    m[1, 2] += nh / 2 - h / 2
    return cv2.warpAffine(img, m, (nw, nh), flags=cv2.INTER_LINEAR, borderValue=255)


def uneven_light(img):
    # Light falls off from the left to a third of its strength on the right.
    h, w = img.shape
    ramp = np.linspace(1.0, 0.35, w, dtype=np.float32)[None, :]
    return np.clip(img.astype(np.float32) * ramp + 20 * ramp, 0, 255).astype(np.uint8)


def low_contrast(img, lo, hi, sigma, rng):
    out = lo + (img.astype(np.float32) / 255.0) * (hi - lo)
    out += rng.normal(0, sigma, img.shape)
    return np.clip(out, 0, 255).astype(np.uint8)


def canvas(h, w):
    return np.full((h, w), 255, np.uint8)


def paste(dst, src, x, y):
    h, w = src.shape
    dst[y:y + h, x:x + w] = np.minimum(dst[y:y + h, x:x + w], src)


def labels(*names):
    out = []
    for n in names:
        out += [CODES[n][2], CODES[n][3]]
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(62)
    fixtures = []
    for name, module in (("code128", 1.5), ("ean13", 2.5), ("code39", 3), ("itf", 4)):
        fixtures.append(("%s_upright.png" % name, code(name, module), labels(name)))
    fixtures.append(("code128_turned.png", cv2.rotate(code("code128", 2), cv2.ROTATE_90_CLOCKWISE),
                     labels("code128")))
    fixtures.append(("ean13_turned.png", cv2.rotate(code("ean13", 2), cv2.ROTATE_90_COUNTERCLOCKWISE),
                     labels("ean13")))
    fixtures.append(("code39_slant_plus25.png", rotated(code("code39", 3), 25), labels("code39")))
    fixtures.append(("code128_slant_minus20.png", rotated(code("code128", 3), -20), labels("code128")))
    fixtures.append(("itf_uneven_light.png", uneven_light(code("itf", 3)), labels("itf")))
    fixtures.append(("ean13_low_contrast.png", low_contrast(code("ean13", 2), 100, 150, 4, rng), labels("ean13")))

    several = canvas(320, 560)
    paste(several, code("code128", 2), 10, 10)
    paste(several, code("ean13", 2), 10, 170)
    paste(several, code("code39", 2), 300, 170)
    fixtures.append(("several_codes.png", several, labels("code128", "ean13", "code39")))

    # One code for each pass: the horizontal pass reads the first, the turned pass the second.
    mixed = canvas(360, 560)
    paste(mixed, code("code128", 2), 10, 10)
    paste(mixed, cv2.rotate(code("ean13", 2), cv2.ROTATE_90_CLOCKWISE), 380, 10)
    fixtures.append(("upright_and_turned.png", mixed, labels("code128", "ean13")))

    # Over 1024 rows, so the scan rows keep to even rows.
    # DataBar: the fast scan hands the runs of its lines to the DataBar row decoders.
    fixtures.append(("databar_upright.png", code("databar", 2), labels("databar")))
    fixtures.append(("databar_slant_plus15.png", rotated(code("databar", 3), 15), labels("databar")))
    fixtures.append(("databar_expanded_upright.png", code("databar_expanded", 2), labels("databar_expanded")))
    fixtures.append(("databar_expanded_slant_minus10.png", rotated(code("databar_expanded", 2), -10),
                     labels("databar_expanded")))

    tall = canvas(1100, 340)
    paste(tall, code("code128", 2), 20, 150)
    paste(tall, code("itf", 2), 20, 800)
    fixtures.append(("tall_scene.png", tall, labels("code128", "itf")))

    with open(os.path.join(OUT, "manifest.txt"), "w") as manifest:
        for file, img, texts in fixtures:
            cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            manifest.write("\t".join([file] + texts) + "\n")


if __name__ == "__main__":
    main()
