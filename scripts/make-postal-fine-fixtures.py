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
The small page is the corpus's RM4SCC at a 1.5 px module (its second symbol): bars of one or two
pixels cut a tilted probe into stray runs, so the direct scan counted 58 bars for 38, took a row
inside the tracker band, which still crosses every bar, for the zone of the ascenders, and read
every bar as a full bar or a descender. The thin page is its fourth: under the block of one bar
pitch most bars keep only their dark middle pixel, and only a block of 7 px gives it a text.
The lettered pages (lettered.tsv) hold codes whose bars the text filter measured as characters of
8 or 9 px: turned by 30 degrees or fanned out by the keystone, no other mode finds them, and the
lines mode dropped every line shorter than two such characters, which is every bar.
The thin pages (thin.tsv) are the corpus's two-track Pharmacodes turned by 30 degrees whose bars
come out one and two pixels wide: every width test of the postal locators went by a pixel, and
only the page read at twice its size gives the text. The broken pages (broken.tsv) are two-track
Pharmacodes of the corpus, fanned out by the keystone or in stacked rows, whose page at twice its
size spelt another value (120, 1092, 29007639): the page at three times its size does not agree.
The last of them read 4616970 at its own size under the lines mode alone: its bars, fanned out,
lean by half a pitch between the two rows that cross the lower track.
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


# (file, zint symbology number, zint name, zint input, condition): drawn by the corpus's own
# function for a condition that needs no random numbers.
DRAWN = [
    ("fine-small-rm4scc.png", 70, "RM4SCC", "21S86684", "module-1.5px"),
    ("fine-thin-rm4scc.png", 70, "RM4SCC", "4WH6E0M9", "module-1.5px"),
]

# The same for lettered.tsv.
LETTERED = [
    ("lettered-turned-rm4scc.png", 70, "RM4SCC", "4WH6E0M9", "rotate-30"),
    ("lettered-turned-pharma_two.png", 53, "PHARMA_TWO", "5148410", "rotate-30"),
    ("lettered-keystoned-planet.png", 82, "PLANET", "37555610415", "keystone-50%"),
]

# The same for thin.tsv.
THIN = [
    ("thin-turned-pharma_two-a.png", 53, "PHARMA_TWO", "147965", "rotate-30"),
    ("thin-turned-pharma_two-b.png", 53, "PHARMA_TWO", "14709442", "rotate-30"),
]

# The same for broken.tsv.
BROKEN = [
    ("broken-keystoned-pharma_two-a.png", 53, "PHARMA_TWO", "60997481", "keystone-50%"),
    ("broken-keystoned-pharma_two-b.png", 53, "PHARMA_TWO", "29007641", "keystone-50%"),
    ("broken-stacked-pharma_two.png", 53, "PHARMA_TWO", "60997481", "stacked-rows"),
    ("broken-keystoned-pharma_two-c.png", 53, "PHARMA_TWO", "5148410", "keystone-50%"),
]


def reader_text(name, data):
    # POSTNET and PLANET give their check digit too.
    return data + str(-sum(int(c) for c in data) % 10) if name in ("POSTNET", "PLANET") else data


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
            rows.append("\t".join([file, name, data, reader_text(name, data)]))
        for file, number, data in STACKED:
            base = turned.rr.zint_modules(tmp, number, [], data)
            img, _ = turned.rr.condition_image(base, "stacked-rows", False, None)
            cv2.imwrite(os.path.join(turned.OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        for file, number, name, data, condition in DRAWN:
            base = turned.rr.zint_modules(tmp, number, [], data)
            img, _ = turned.rr.condition_image(base, condition, False, None)
            cv2.imwrite(os.path.join(turned.OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            rows.append("\t".join([file, name, data, data]))
        lettered = []
        for file, number, name, data, condition in LETTERED:
            base = turned.rr.zint_modules(tmp, number, [], data)
            img, _ = turned.rr.condition_image(base, condition, False, None)
            cv2.imwrite(os.path.join(turned.OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            lettered.append("\t".join([file, name, data, reader_text(name, data)]))
        thin = []
        for file, number, name, data, condition in THIN:
            base = turned.rr.zint_modules(tmp, number, [], data)
            img, _ = turned.rr.condition_image(base, condition, False, None)
            cv2.imwrite(os.path.join(turned.OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            thin.append("\t".join([file, name, data, data]))
        broken = []
        for file, number, name, data, condition in BROKEN:
            base = turned.rr.zint_modules(tmp, number, [], data)
            img, _ = turned.rr.condition_image(base, condition, False, None)
            cv2.imwrite(os.path.join(turned.OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            broken.append("\t".join([file, name, data, data]))
    turned.write_table("fine.tsv", rows)
    turned.write_table("lettered.tsv", lettered)
    turned.write_table("thin.tsv", thin)
    turned.write_table("broken.tsv", broken)
    return 0


if __name__ == "__main__":
    sys.exit(main())
