#!/usr/bin/python3
"""Writes the blurred and the one-bit postal pages of tests/data/postal/: fine-*.png with
fine.tsv (file, zint symbology, zint input, text the reader must give).

Each page is the read-rate corpus's first symbol of its symbology under one condition, drawn
as the corpus draws it (2 px bars two pixels apart, 24 px margin). Under the corpus's light
blur the bars and spaces keep only 106 against 149 of grey, and on a page this small the
binarization block of 21 px takes in so much margin that the spaces turn dark too: the code
became one dark band. On the one-bit pages (blur, noise, then a threshold at 128) the bars
break at random rows and their gaps are bridged at others, so that no row shows the code.
The stacked pages are the corpus's stacked rows of a two-track Pharmacode: three copies of the
row across its middle, which shows the bars of one track only; each row once read as a code of
full bars.
Needs zint and OpenCV; run from the repository root: /usr/bin/python3 scripts/make-postal-fine-fixtures.py
"""
import importlib.util
import os
import sys
import tempfile

import cv2

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("postal_turned", os.path.join(HERE, "make-postal-fixtures-turned.py"))
turned = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(turned)

# (corpus symbology, condition, file stem, zint name)
FINE = [
    ("postnet", "blur", "blurred-postnet", "POSTNET"),
    ("rm4scc", "blur", "blurred-rm4scc", "RM4SCC"),
    ("postnet", "1-bit", "onebit-postnet", "POSTNET"),
    ("planet", "1-bit", "onebit-planet", "PLANET"),
]

# (file, zint symbology number, zint input): the corpus's stacked rows of that symbol.
STACKED = [
    ("pharma_two-stacked-rows.png", 53, "5148410"),
]


def main():
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for symbology, condition, stem, name in FINE:
            img, _, data = turned.corpus_image(tmp, symbology, condition)
            if img is None:
                print("no image of", symbology, condition)
                return 1
            file = "fine-%s.png" % stem
            cv2.imwrite(os.path.join(turned.OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            # POSTNET and PLANET give their check digit too.
            text = data + str(-sum(int(c) for c in data) % 10) if name in ("POSTNET", "PLANET") else data
            rows.append("\t".join([file, name, data, text]))
        for file, number, data in STACKED:
            base = turned.rr.zint_modules(tmp, number, [], data)
            img, _ = turned.rr.condition_image(base, "stacked-rows", False, None)
            cv2.imwrite(os.path.join(turned.OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
    turned.write_table("fine.tsv", rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
