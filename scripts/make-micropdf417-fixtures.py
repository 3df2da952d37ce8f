#!/usr/bin/env python3
"""Writes the Micro PDF417 fixtures of tests/data/micropdf417/.

layouts/: zint's --dump of one plain Micro PDF417 symbol per layout (1 to 4 columns, every row
count), its text chosen so zint picks that layout; layouts.tsv lists file, data columns, rows and
the text (hex). images/: a few of them rendered (1 px a module from zint, scaled up with a 12 px
margin), upright, turned a little, slanted and softly blurred; images.tsv lists file and text.
composite/: the --dump of GS1 Composite symbols (EAN-13 with CC-A and CC-B, GS1-128 with CC-A)
with the component's data columns and rows.
Run from the repository root with the python that has cv2:
/usr/bin/python3 scripts/make-micropdf417-fixtures.py
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import numpy as np  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "micropdf417")
HEX_DIGITS = {10: 1, 14: 2, 21: 3, 25: 4}
ALPHABET = "Micro PDF417 0123456789 reads-every-layout, ABCDEFGHIJKLMNOPQRSTUVWXYZ; "


def text_of(n):
    return (ALPHABET * (n // len(ALPHABET) + 1))[:n]


def dump(cols, data):
    out = subprocess.run(["zint", "-b", "MICROPDF417", "--cols=%d" % cols, "-d", data, "--dump"],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None, None
    lines = [l for l in out.stdout.splitlines() if l.strip()]
    return HEX_DIGITS[len(lines[0].replace(" ", ""))], out.stdout


# (file stem, data columns, rows, condition) of the rendered images.
IMAGES = [("c1-r11", 1, 11, "upright"), ("c1-r28", 1, 28, "upright"), ("c2-r8", 2, 8, "upright"),
          ("c2-r17", 2, 17, "upright"), ("c3-r6", 3, 6, "upright"), ("c3-r26", 3, 26, "upright"),
          ("c4-r4", 4, 4, "upright"), ("c4-r44", 4, 44, "upright"), ("c2-r14-turn3", 2, 14, "turn-3"),
          ("c3-r10-slant", 3, 10, "slant"), ("c4-r12-blur", 4, 12, "blur")]


def condition(img, cond):
    if cond == "turn-3":
        return rr.rotated(img, 3)
    if cond == "slant":
        h, w = img.shape
        src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
        dst = np.float32([[0.03 * w, 0], [0.97 * w, 0], [w, h], [0, h]])
        return cv2.warpPerspective(img, cv2.getPerspectiveTransform(src, dst), (w, h), borderValue=255)
    if cond == "blur":
        return cv2.GaussianBlur(img, (0, 0), 0.8)
    return img


COMPOSITES = [  # stem, zint barcode, mode, primary, data, component columns
    ("ean13-cca", "EANX_CC", 1, "331234567890", "[99]1234-abcd", 4),
    ("ean13-ccb", "EANX_CC", 2, "331234567890", "[99]1234-abcdefghijklmnopqrstuvwxyz", 4),
    ("gs1-128-cca", "GS1_128_CC", 1, "[01]03312345678903", "[10]ABC123", 4),
]


def main():
    os.makedirs(os.path.join(OUT, "layouts"), exist_ok=True)
    os.makedirs(os.path.join(OUT, "images"), exist_ok=True)
    os.makedirs(os.path.join(OUT, "composite"), exist_ok=True)
    layouts = {}
    for cols in (1, 2, 3, 4):
        for n in range(1, 400):
            c, text = dump(cols, text_of(n))
            if text is None:
                break
            rows = len([l for l in text.splitlines() if l.strip()])
            if c == cols and (c, rows) not in layouts:
                layouts[(c, rows)] = (text_of(n), text)
    lines = []
    for (c, rows), (data, text) in sorted(layouts.items()):
        stem = "c%d-r%d" % (c, rows)
        with open(os.path.join(OUT, "layouts", stem + ".txt"), "w") as f:
            f.write(text)
        lines.append("%s\t%d\t%d\t%s\n" % (stem, c, rows, data.encode().hex()))
    with open(os.path.join(OUT, "layouts.tsv"), "w") as f:
        f.writelines(lines)

    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for stem, cols, rows, cond in IMAGES:
            data = layouts[(cols, rows)][0]
            base = rr.zint_modules(tmp, 84, ["--cols=%d" % cols], data)
            img = condition(rr.render(base, 3, 12), cond)
            cv2.imwrite(os.path.join(OUT, "images", stem + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            lines.append("%s.png\t%s\n" % (stem, data.encode().hex()))
    with open(os.path.join(OUT, "images.tsv"), "w") as f:
        f.writelines(lines)

    lines = []
    for stem, symbology, mode, primary, data, cols in COMPOSITES:
        out = subprocess.run(["zint", "-b", symbology, "--mode=%d" % mode, "--primary=" + primary, "-d", data,
                              "--dump"], capture_output=True, text=True, check=True).stdout
        with open(os.path.join(OUT, "composite", stem + ".txt"), "w") as f:
            f.write(out)
        lines.append("%s\t%d\t%s\n" % (stem, cols, data.encode().hex()))
    with open(os.path.join(OUT, "composite.tsv"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
