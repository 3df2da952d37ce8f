#!/usr/bin/env python3
"""Writes the read-rate corpus's first two heavy-blur PDF417 symbols into tests/data/deblur/
(pdf417_corpus_*.png): the corpus draw is replayed (same text, same noise), so each image is
byte for byte the corpus's. Both once gave a wrong text; they must give zint's text or nothing.
pdf417-corpus-truth.tsv lists file and text.
Run from the repository root with the python that has cv2:
/usr/bin/python3 scripts/make-pdf417-corpus-fixtures.py
"""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "deblur")
SAMPLES = 2
CONDITION = "heavy-blur"


def main():
    name, barcode, options, maker, is2d = next(s for s in rr.SYMBOLOGIES if s[0] == "pdf417")
    # The corpus draws every sample's text and then its conditions in order from one generator.
    r = random.Random(name)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(SAMPLES):
            data = maker(r)
            base = rr.zint_modules(tmp, barcode, options, data)
            for cond in rr.CONDITIONS:
                img, _ = rr.condition_image(base, cond, is2d, r, name in rr.DOTTY, name)
                if cond == CONDITION:
                    file = "pdf417_corpus_%02d.png" % i
                    cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
                    rows.append("%s\t%s\n" % (file, data))
    with open(os.path.join(OUT, "pdf417-corpus-truth.tsv"), "w") as f:
        f.writelines(rows)


if __name__ == "__main__":
    main()
