#!/usr/bin/env python3
"""Writes the slanted DataBar Limited pages of tests/data/databar/: zint symbols drawn as the
read-rate corpus draws its perspective cell (2 px a module, the top edge shortened and shifted),
so that the module grows along each row from one end of the symbol to the other. slant.txt
lists file, format and expected text.
Run from the repository root with the python that has cv2:
/usr/bin/python3 scripts/make-databar-slant-fixtures.py
"""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "databar")
# stem, zint DataBar Limited data (13 digits), expected GTIN
PAGES = [
    ("limited_m2_slant_a", "0922630205720", "09226302057202"),
    ("limited_m2_slant_b", "0957098499978", "09570984999788"),
]


def main():
    with tempfile.TemporaryDirectory() as tmp, open(os.path.join(OUT, "slant.txt"), "w") as table:
        table.write("# file\tformat\texpected text\n")
        for stem, data, text in PAGES:
            base = rr.zint_modules(tmp, 30, [], data)
            img, ext = rr.condition_image(base, "perspective", False, random.Random(0))
            cv2.imwrite(os.path.join(OUT, stem + ext), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            table.write("%s%s\tGS1 Databar Limited\t%s\n" % (stem, ext, text))


if __name__ == "__main__":
    main()
