#!/usr/bin/env python3
"""Writes the keystoned Aztec fixtures of tests/data/aztec/keystone/ and keystone-ring/.

Compact Aztec symbols of the read-rate benchmark's generator at 3 px modules, the far edge
shortened to 40 % or 35 % of the near edge, or to 60 % or 50 % and shifted sideways by 0.3 of
its inset. No bull's-eye contour is found, so the symbol is only typed Aztec when the format
classifier confirms the bull's eye inside the whole keystoned area; the kept samples are those
whose ring and centre lines missed the rings when a module was measured against the far edge.
keystone-ring/ holds symbols whose mode message reads but whose layers are missed by corners
extended along the bull's-eye diagonals in proportion; they read when the bull's eye's own
perspective places the grid (from the mode-message ring's corners, or from the outer light
ring's fitted sides). expected.tsv lists file and encoded text.
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-aztec-keystone-fixtures.py
"""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import cv2  # noqa: E402
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "aztec")
SAMPLES = 40
# folder -> (far edge, sideways shift) -> samples kept
KEEP = {
    "keystone": {(0.35, 0.0): (6, 13), (0.4, 0.0): (4, 12), (0.5, 0.3): (7, 9), (0.6, 0.3): (1, 11)},
    "keystone-ring": {(0.5, 0.0): (1, 27), (0.45, 0.0): (12, 33), (0.4, 0.0): (5, 7, 38), (0.35, 0.0): (39,),
                      (0.3, 0.0): (8,), (0.65, 0.3): (14, 23, 34), (0.5, 0.3): (2, 26)},
}
# Every image is made from its sample's symbol alone: sample i is the same whatever is kept.
ORDER = [(0.5, 0.0), (0.45, 0.0), (0.4, 0.0), (0.35, 0.0), (0.3, 0.0), (0.65, 0.3), (0.6, 0.3), (0.5, 0.3)]


def main():
    for folder in KEEP:
        os.makedirs(os.path.join(OUT, folder), exist_ok=True)
    name, barcode, options, maker, is2d = next(s for s in rr.SYMBOLOGIES if s[0] == "aztec")
    r = random.Random("az50k-b")
    rows = {folder: [] for folder in KEEP}
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(SAMPLES):
            data = maker(r)
            base = rr.zint_modules(tmp, barcode, options, data)
            img = rr.render(base, 3.0, 24)
            for far, shift in ORDER:
                for folder, keep in KEEP.items():
                    if i not in keep.get((far, shift), ()):
                        continue
                    file = "far%02d%s_%02d.png" % (round(far * 100), "-shifted" if shift else "", i)
                    cv2.imwrite(os.path.join(OUT, folder, file), rr.keystoned(img, far, shift))
                    rows[folder].append("%s\t%s\n" % (file, data))
    for folder, lines in rows.items():
        with open(os.path.join(OUT, folder, "expected.tsv"), "w") as f:
            f.writelines(sorted(lines))


if __name__ == "__main__":
    main()
