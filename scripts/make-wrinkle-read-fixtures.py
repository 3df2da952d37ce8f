#!/usr/bin/python3
"""Writes tests/data/deform/wrinkle-read/: wrinkled DataMatrix and QR symbols that the default
template misses and the dewrinkle entry reads, drawn with the read-rate benchmark's own symbol
rendering and wrinkle field (low-frequency displacement waves), so that they are what its
"wrinkle" cells hold, at chosen seeds.

The field's strength follows the module size it is given: a field drawn for twice the module
moves the print twice as far (strength 2 below). The QR symbol has a blank square in the middle,
as a printed logo leaves it.

reads.tsv: file, symbology, text, symbol rows, symbol columns, module px.
Needs zint, OpenCV and numpy; run with /usr/bin/python3 from anywhere.
"""
import importlib.util
import os
import shutil
import tempfile

import cv2

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "data", "deform", "wrinkle-read")

_spec = importlib.util.spec_from_file_location("readrate", os.path.join(ROOT, "bench", "readrate", "readrate.py"))
RR = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(RR)

# name, zint type, zint options, text, module px, field strength, seed
CASES = [
    ("dm-10x10", 71, ["--vers=1", "--square"], "123456", 8.0, 1.0, 1010),
    ("dm-18x18", 71, ["--vers=5", "--square"], "Wrinkled DM 18", 6.0, 1.0, 5001),
    ("dm-32x32", 71, ["--vers=10", "--square"], "Wrinkled DataMatrix of 32 by 32", 6.0, 1.0, 10009),
    ("dm-64x64", 71, ["--vers=16", "--square"], "Wrinkled DataMatrix of 64 by 64, four regions a side", 6.0, 2.0,
     16000),
    ("dm-12x26", 71, ["--vers=27"], "Wrinkle 12x26", 8.0, 1.0, 27011),
    ("dm-16x36", 71, ["--vers=29"], "Wrinkled DM 16 by 36", 6.0, 1.0, 29004),
    ("dm-16x48", 71, ["--vers=30"], "Wrinkled DataMatrix 16 by 48", 6.0, 1.0, 30003),
    ("qr-logo", 58, ["--vers=6", "--secure=4"], "QR with a logo in the middle", 4.0, 1.0, 503),
]

# Side of the QR's blank middle square, as a fraction of the symbol's side.
LOGO = 0.2


def main():
    os.makedirs(OUT, exist_ok=True)
    tmp = tempfile.mkdtemp()
    rows = []
    for name, symbology, options, text, module, strength, seed in CASES:
        base = RR.zint_modules(tmp, symbology, options, text)
        n_rows, n_cols = base.shape
        if name == "qr-logo":
            side = int(round(n_rows * LOGO))
            lo = (n_rows - side) // 2
            base[lo:lo + side, lo:lo + side] = 255
        img = RR.wrinkle(RR.render(base, module, 24), module * strength, seed)
        cv2.imwrite(os.path.join(OUT, name + ".png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        rows.append([name + ".png", "QR" if symbology == 58 else "DataMatrix", text, str(n_rows), str(n_cols),
                     "%g" % module])
    shutil.rmtree(tmp)
    with open(os.path.join(OUT, "reads.tsv"), "w") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
