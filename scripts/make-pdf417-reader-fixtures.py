#!/usr/bin/env python3
"""Writes the PDF417 reader fixtures of tests/data/pdf417reader/.

zint PDF417 symbols (columns, security level, compaction) rendered at 2-4 px a module with a
12 px margin, then upright, turned 180 degrees, turned a few degrees, seen at a slight slant or
blurred (twice), or under grey noise; and one symbol with a blot over more codewords than its level corrects. expected.tsv
lists file, columns, security level and the encoded text ("" where nothing may be read).
Run from the repository root with the python that has cv2:
/usr/bin/python3 scripts/make-pdf417-reader-fixtures.py
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import numpy as np  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "pdf417reader")
# file stem, columns, security level, module px, condition, text
SYMBOLS = [
    ("c3-e2", 3, 2, 3, "upright", "PDF417 reads 01234"),
    ("c6-e4", 6, 4, 2, "upright", "The quick brown fox jumps over the lazy dog"),
    ("c2-e0", 2, 0, 4, "upright", "Level 0"),
    ("c10-e5-digits", 10, 5, 2, "upright", "31415926535897932384626433832795028841971693993751"),
    ("c4-e3-r180", 4, 3, 3, "turned-180", "Upside down, still read"),
    ("c5-e3-r4", 5, 3, 3, "turned-4", "A little turned 4"),
    ("c5-e4-slant", 5, 4, 3, "slant", "Seen from below"),
    ("c6-e3-blur", 6, 3, 3, "blur", "Soft edges, same text"),
    ("c4-e1-blot", 4, 1, 3, "blot", ""),
    ("c4-e2-blur12", 4, 2, 3, "blur-1.2", "Blurred by 1.2 px at 3 px a module"),
    ("c5-e3-noise", 5, 3, 3, "noise", "Flecks of noise in every bar"),
    ("c6-e3-noise", 6, 3, 3, "noise", "Speckled quiet zone 42"),
    ("c3-e5-noise", 3, 5, 3, "noise", "Noisy narrow 31415"),
]


def condition(img, cond):
    if cond == "turned-180":
        return cv2.rotate(img, cv2.ROTATE_180)
    if cond == "turned-4":
        return rr.rotated(img, 4)
    if cond == "slant":
        h, w = img.shape
        src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
        dst = np.float32([[0.04 * w, 0], [0.96 * w, 0], [w, h], [0, h]])
        return cv2.warpPerspective(img, cv2.getPerspectiveTransform(src, dst), (w, h), borderValue=255)
    if cond == "blur":
        return cv2.GaussianBlur(img, (0, 0), 0.9)
    if cond == "blur-1.2":
        # Enough to move a fitted bar edge a pixel into the space beside it.
        return cv2.GaussianBlur(img, (0, 0), 1.2)
    if cond == "noise":
        # Grey noise of sigma 28: the flat wide bar and quiet zone binarize into flecks.
        rng = np.random.default_rng(int(img.sum()) % (1 << 30))
        return np.clip(img.astype(np.float32) + rng.normal(0, 28, img.shape), 0, 255).astype(np.uint8)
    if cond == "blot":
        h, w = img.shape
        out = img.copy()
        # A third of the data columns over every row: far beyond level 1's four check codewords.
        cv2.rectangle(out, (int(0.35 * w), 0), (int(0.6 * w), h), 0, -1)
        return out
    return img


def main():
    os.makedirs(OUT, exist_ok=True)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for stem, columns, level, module, cond, text in SYMBOLS:
            data = text or "Too much of me is hidden"
            base = rr.zint_modules(tmp, 55, ["--cols=%d" % columns, "--secure=%d" % level], data)
            img = condition(rr.render(base, module, 12), cond)
            file = stem + ".png"
            cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            rows.append("%s\t%d\t%d\t%s\n" % (file, columns, level, text))
    with open(os.path.join(OUT, "expected.tsv"), "w") as f:
        f.writelines(rows)


if __name__ == "__main__":
    main()
