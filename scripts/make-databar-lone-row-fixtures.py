#!/usr/bin/env python3
"""Writes the DataBar Stacked pages of tests/data/databar/ where one half reads on a single row:
zint symbols drawn as the read-rate corpus draws its cells. The turned Stacked symbol (rotate-30,
2 px a module) has most scan rows through its thin rows fail; in the Stacked Omnidirectional ones
(module 1.5 px, perspective) an area cut across the bottom row meets the top row on its last scan
row, and must not pass for a Stacked symbol. stacked-lone-row.txt lists file, format and
expected text.
Run from the repository root with the python that has cv2:
/usr/bin/python3 scripts/make-databar-lone-row-fixtures.py
"""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "databar")
# stem, zint barcode number, corpus condition, data (13 digits), format, expected GTIN
PAGES = [
    ("stacked_m2_r30_lone_row", 79, "rotate-30", "2609238192390", "GS1 Databar Stacked", "26092381923908"),
    ("stackedomni_m15_cut_area", 80, "module-1.5px", "9644682306418", "GS1 Databar Stacked Omnidirectional",
     "96446823064183"),
    ("stackedomni_m2_persp_cut_area", 80, "perspective", "9493143155959", "GS1 Databar Stacked Omnidirectional",
     "94931431559593"),
]


def main():
    with tempfile.TemporaryDirectory() as tmp, open(os.path.join(OUT, "stacked-lone-row.txt"), "w") as table:
        table.write("# file\tformat\texpected text\n")
        for stem, barcode, condition, data, name, text in PAGES:
            base = rr.zint_modules(tmp, barcode, [], data)
            img, ext = rr.condition_image(base, condition, False, random.Random(0))
            cv2.imwrite(os.path.join(OUT, stem + ext), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            table.write("%s%s\t%s\t%s\n" % (stem, ext, name, text))


if __name__ == "__main__":
    main()
