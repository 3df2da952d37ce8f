#!/usr/bin/env python3
"""Writes read-rate cells kept as DataBar fixtures in tests/data/databar/: each image is drawn
exactly as bench/readrate draws that cell (the corpus's random stream replayed up to it).
cells.txt lists file, format and expected text.
Run from the repository root with the python that has cv2:
/usr/bin/python3 scripts/make-databar-cell-fixtures.py
"""
import importlib.util
import os
import tempfile

import cv2

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("mpdf", os.path.join(HERE, "make-micropdf417-fixtures.py"))
mpdf = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mpdf)

OUT = os.path.join("tests", "data", "databar")
# stem, symbology, sample, condition, format, expected text
CELLS = [
    # Thresholded Stacked Omnidirectional: one scan line of the top row reads all three of its
    # characters, but each character reads on several lines.
    ("stackedomni_1bit_05", "databar-stackedomni", 5, "1-bit", "GS1 Databar Stacked Omnidirectional",
     "23229876829404"),
    # Stacked Omnidirectional turned 30 degrees at under two pixels a module: the bottom finder
    # reads as pattern 5 on two lines and 7 on two others; only one passes the checksum.
    ("stackedomni_r30_01", "databar-stackedomni", 1, "rotate-30", "GS1 Databar Stacked Omnidirectional",
     "93682830450486"),
]


def main():
    with tempfile.TemporaryDirectory() as tmp, open(os.path.join(OUT, "cells.txt"), "w") as table:
        table.write("# file\tformat\texpected text\n")
        for stem, name, sample, cond, fmt, text in CELLS:
            img, ext = mpdf.corpus_cell(tmp, name, sample, cond)
            cv2.imwrite(os.path.join(OUT, stem + ext), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            table.write("%s%s\t%s\t%s\n" % (stem, ext, fmt, text))


if __name__ == "__main__":
    main()
