#!/usr/bin/python3
"""Writes the turned, the slanted, the keystoned and the small postal pages of
tests/data/postal/: turned-*.png with turned.tsv, slanted-*.png with slanted.tsv,
keystoned-*.png with keystoned.tsv, small-*.png with small.tsv, and flecked-*.png with
flecked.tsv.

Each symbol is drawn by zint as the read-rate corpus draws it (2 px bars, 24 px margin) and
turned by 30 degrees with the corpus's own function, or seen slanted as in the corpus;
each table lists the file, the zint symbology, the zint input and the text the reader must
give. On turned pages the area a bar group gave once kept only the bars of that group: the walk
along the code to its last bars stopped at once. On the slanted pages the two-state bars lean
by up to 17 degrees at one end and not at the other: a bar moved by a whole bar width between
every pair of rows the decoders probed, and the POSTNET and PLANET codes gave nothing; in the
slanted two-track Pharmacode ink spread narrows a space holding two bars of the other track to
4.5 bar widths, and the track test, expecting one bar there, gave nothing. On the
keystoned page the bars fan out towards the near edge; the two rows where the short bars end
crossed only the middle 40 of the 62 bars, and a data bar read as a frame bar gave the middle
six digits, whose sum happens to pass the check. The small pages draw two-track Pharmacodes
at a 1.5 px module, as the corpus does: bars of 2 px alternate with bars of 1 px, and gaps
shrink to a pixel; spaces measured in bar widths expected too few bars of the other track, a
space of three modules passed for a gap, and the 1 px bars were too narrow to count.
The flecked page is the corpus's first noisy POSTNET, drawn the way the corpus draws it: the
area of its 59 bars took in 33 specks of noise, and 92 blocks counted as a code too large.
Needs zint and OpenCV; run from the repository root: /usr/bin/python3 scripts/make-postal-fixtures-turned.py
"""
import os
import random
import sys
import tempfile

import cv2

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import readrate as rr  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "postal")

# file stem, zint symbology name and number, zint input, text
TURNED = [
    ("usps_imail", "USPS_IMAIL", 85, "01234567094987654321", "01234567094987654321"),
    ("auspost", "AUSPOST", 63, "12345678", "12345678"),
]

# The same for the slanted pages.
SLANTED = [
    ("postnet", "POSTNET", 40, "93741918181", "937419181818"),
    ("planet", "PLANET", 82, "96507955765", "965079557656"),
    ("pharma_two", "PHARMA_TWO", 53, "147965", "147965"),
]

# The same for the keystoned pages (far edge at 50 %, as in the corpus).
KEYSTONED = [
    ("postnet", "POSTNET", 40, "05215468670", "052154686706"),
]

# The same for the small pages (1.5 px module, as in the corpus).
SMALL = [
    ("pharma_two", "PHARMA_TWO", 53, "52629504", "52629504"),
    ("pharma_two_short", "PHARMA_TWO", 53, "147965", "147965"),
]


# The same for the flecked pages: (corpus symbology, condition, file stem, zint name), the
# first symbol of the corpus under that condition.
FLECKED = [
    ("postnet", "noise", "postnet", "POSTNET"),
]


def corpus_image(tmp, symbology, condition):
    """The corpus's first symbol of one symbology under one condition, with its zint input."""
    name, barcode, options, maker, is2d = next(s for s in rr.SYMBOLOGIES if s[0] == symbology)
    r = random.Random(name)
    data = maker(r)
    base = rr.zint_modules(tmp, barcode, options, data)
    for cond in rr.CONDITIONS:
        img, _ = rr.condition_image(base, cond, is2d, r, name in rr.DOTTY, name)
        if cond == condition:
            return img, barcode, data
    return None, barcode, data


def write_table(name, rows):
    with open(os.path.join(OUT, name), "w") as f:
        f.write("\n".join(rows) + "\n")


def main():
    sets = [
        ("turned", TURNED, lambda base: rr.rotated(rr.render(base, 2.0, 24), 30)),
        ("slanted", SLANTED, lambda base: rr.condition_image(base, "perspective", False, None)[0]),
        ("keystoned", KEYSTONED, lambda base: rr.condition_image(base, "keystone-50%", False, None)[0]),
        ("small", SMALL, lambda base: rr.condition_image(base, "module-1.5px", False, None)[0]),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for prefix, table, draw in sets:
            rows = []
            for stem, name, number, data, text in table:
                base = rr.zint_modules(tmp, number, [], data)
                if base is None:
                    print("zint failed on", name, data)
                    return 1
                file = "%s-%s.png" % (prefix, stem)
                cv2.imwrite(os.path.join(OUT, file), draw(base), [cv2.IMWRITE_PNG_COMPRESSION, 9])
                rows.append("\t".join([file, name, data, text]))
            write_table("%s.tsv" % prefix, rows)
        rows = []
        for symbology, condition, stem, name in FLECKED:
            img, _, data = corpus_image(tmp, symbology, condition)
            if img is None:
                print("no image of", symbology, condition)
                return 1
            file = "flecked-%s.png" % stem
            cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            # POSTNET gives its check digit too.
            text = data + str(-sum(int(c) for c in data) % 10) if name == "POSTNET" else data
            rows.append("\t".join([file, name, data, text]))
        write_table("flecked.tsv", rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
