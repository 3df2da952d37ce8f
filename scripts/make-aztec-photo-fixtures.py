#!/usr/bin/env python3
"""Writes the Aztec photo fixtures of tests/data/aztecphoto/.

Compact Aztec symbols of the read-rate benchmark's corpus (its own generator and conditions):
thresholded 1-bit photos (blur, noise, threshold 128, stored with one bit a pixel) and far edges
shortened to half the near edge. On each the bull's-eye walk of the plain reader lands the
corners 2-3 px off, and the symbol only reads from the grey deep-analysis image.
expected.tsv lists file and encoded text.
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-aztec-photo-fixtures.py
"""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "aztecphoto")
# condition -> corpus samples kept
KEEP = {"1-bit": (0, 2, 3, 7, 14, 15), "keystone-50%": (2, 12)}


def main():
    os.makedirs(OUT, exist_ok=True)
    name, barcode, options, maker, is2d = next(s for s in rr.SYMBOLOGIES if s[0] == "aztec")
    r = random.Random(name)  # the corpus's own draw, so sample i is the corpus's sample i
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(max(max(v) for v in KEEP.values()) + 1):
            data = maker(r)
            base = rr.zint_modules(tmp, barcode, options, data)
            for cond in rr.CONDITIONS:
                img, ext = rr.condition_image(base, cond, is2d, r, False, name)
                if img is None or i not in KEEP.get(cond, ()):
                    continue
                file = "%s_%02d%s" % (cond.replace("%", ""), i, ext)
                cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_BILEVEL, 1] if cond == "1-bit" else [])
                rows.append("%s\t%s\n" % (file, data))
    with open(os.path.join(OUT, "expected.tsv"), "w") as f:
        f.writelines(sorted(rows))


if __name__ == "__main__":
    main()
