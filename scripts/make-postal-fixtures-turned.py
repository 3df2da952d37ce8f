#!/usr/bin/python3
"""Writes the turned postal pages of tests/data/postal/: turned-*.png and turned.tsv.

Each symbol is drawn by zint as the read-rate corpus draws it (2 px bars, 24 px margin) and
turned by 30 degrees with the corpus's own function; turned.tsv lists the file, the zint
symbology, the zint input and the text the reader must give. On pages like these the area a
bar group gave once kept only the bars of that group: the walk along the code to its last
bars stopped at once.
Needs zint and OpenCV; run from the repository root: /usr/bin/python3 scripts/make-postal-fixtures-turned.py
"""
import os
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


def main():
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for stem, name, number, data, text in TURNED:
            base = rr.zint_modules(tmp, number, [], data)
            if base is None:
                print("zint failed on", name, data)
                return 1
            img = rr.rotated(rr.render(base, 2.0, 24), 30)
            file = "turned-%s.png" % stem
            cv2.imwrite(os.path.join(OUT, file), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
            rows.append("\t".join([file, name, data, text]))
    with open(os.path.join(OUT, "turned.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
